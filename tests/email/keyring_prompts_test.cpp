// The keyring as users have it: a default keyring that does not exist yet, a locked one, and a
// keyring service that does not answer. Each suite runs on a private bus of its own without a
// secret service (run-service-tests.sh --no-provider) and brings the keyring it needs:
// - KeyringPrompts starts gnome-keyring with gcr's mock system prompter in this process, so the
//   service's own prompts ("choose a password for the new keyring", "unlock the keyring") are
//   answered or dismissed by the test;
// - SilentKeyring owns the secret service's name itself and holds every call unanswered.
#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "email/records.hpp"
#include "larkspan/credentials/credentials.hpp"
#include "services.hpp"
#include "silent_keyring.hpp"

namespace {

using lark::test::call;
using lark::test::has_password;
using lark::test::save_password;
using lark::test::services;
using json = lark::test::json;

const std::string LOCKED = "Couldn't access platform secure storage: the keyring is locked and was not unlocked";
const std::string NOT_CREATED =
    "Couldn't access platform secure storage: there is no default keyring, and none was created";
const std::string NO_ANSWER = "Couldn't access platform secure storage: the keyring service did not answer";
const std::string NO_PASSWORD = "No email password saved. Enter it under My Company \xE2\x86\x92 Email sending.";

// The keyring's own unlock password, typed into the mock prompter.
const char* const KEYRING_PASSWORD = "keyring-unlock-pw";

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(void* o) const { g_object_unref(o); }
};

std::unique_ptr<SecretService, GObjectUnref> secret_service() {
  GError* error = nullptr;
  std::unique_ptr<SecretService, GObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error));
  std::unique_ptr<GError, GErrorFree> owned(error);
  EXPECT_TRUE(service) << (error ? error->message : "");
  return service;
}

std::unique_ptr<SecretCollection, GObjectUnref> default_collection() {
  auto service = secret_service();
  GError* error = nullptr;
  std::unique_ptr<SecretCollection, GObjectUnref> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  std::unique_ptr<GError, GErrorFree> owned(error);
  EXPECT_FALSE(error) << error->message;
  return collection;
}

json send_config() {
  return {{"host", "localhost"},
          {"port", services().server->port("starttls")},
          {"username", services().user},
          {"from_name", "Sam"},
          {"from_email", "sam@larkspan.test"}};
}

lark::test::Answer send(const std::string& subject) {
  return call(
      "send_invoice_email",
      {{"config", send_config()}, {"message", {{"to", "client@larkspan.test"}, {"subject", subject}, {"body", "b"}}}});
}

// gnome-keyring with the mock prompter as its system prompter, started once for the process on
// a bus without a secret service, and stopped when the run ends (libsecret keeps its session to
// the first daemon it meets). The keyring starts with no keyring files: no default collection.
class PromptingDaemon : public ::testing::Environment {
 public:
  static pid_t start_once() {
    if (pid_ > 0) return pid_;
    const std::string prompter = gcr_mock_prompter_start();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("GNOME_KEYRING_TEST_PROMPTER=" + prompter);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--components=secrets", nullptr};
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) return -1;
    if (lark::test::run_command({"gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.secrets"}) != 0) {
      return -1;
    }
    return pid_;
  }

  void TearDown() override {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    gcr_mock_prompter_stop();
  }

 private:
  static inline pid_t pid_ = -1;
};

const auto* const g_prompting_daemon = ::testing::AddGlobalTestEnvironment(new PromptingDaemon);

class KeyringPrompts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lark::test::no_provider()) GTEST_SKIP() << "starts its own keyring on a bus without one";
    ASSERT_GT(PromptingDaemon::start_once(), 0);
  }

  void TearDown() override {
    if (lark::test::no_provider()) {
      EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "a prompt that was expected never came";
    }
  }

  // The default keyring, made (through the prompt) when missing and unlocked, holding the
  // SMTP login's password.
  static void unlocked_with_password() {
    if (!default_collection()) {
      gcr_mock_prompter_expect_password_ok(KEYRING_PASSWORD, nullptr);
      ASSERT_TRUE(save_password(services().user, services().password).result.ok);
    }
    auto collection = default_collection();
    ASSERT_TRUE(collection);
    if (secret_collection_get_locked(collection.get())) {
      gcr_mock_prompter_expect_password_ok(KEYRING_PASSWORD, nullptr);
      GList one{collection.get(), nullptr, nullptr};
      ASSERT_EQ(secret_service_unlock_sync(secret_service().get(), &one, nullptr, nullptr, nullptr), 1);
    }
    ASSERT_TRUE(save_password(services().user, services().password).result.ok);
  }

  static void lock() {
    auto collection = default_collection();
    ASSERT_TRUE(collection);
    GList one{collection.get(), nullptr, nullptr};
    ASSERT_EQ(secret_service_lock_sync(secret_service().get(), &one, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(secret_collection_get_locked(collection.get()));
  }

  static std::string read_back(const std::string& user) {
    std::optional<lark::credentials::Entry> entry;
    EXPECT_FALSE(lark::credentials::Entry::open(lark::email::CREDENTIAL_SERVICE, user, entry));
    lark::credentials::Secret secret;
    if (auto e = entry->get_password(secret)) return "<" + e->text() + ">";
    return std::string(secret.view());
  }
};

// First: the keyring has no default collection yet, as for a fresh account on a desktop other
// than GNOME.
TEST_F(KeyringPrompts, SavingWithNoDefaultKeyringCreatesItThroughThePrompt) {
  ASSERT_FALSE(default_collection()) << "runs first, on a keyring without a default collection";
  const std::string user = "fresh@larkspan.test";
  // Nothing to read: no prompt, no password.
  EXPECT_FALSE(has_password(user));
  EXPECT_EQ(read_back(user), "<No matching entry found in secure storage>");

  // The user dismisses the new keyring's prompt: nothing is created, and the save says why.
  gcr_mock_prompter_expect_password_cancel();
  auto dismissed = save_password(user, "first");
  EXPECT_EQ(dismissed.result.error, NOT_CREATED);
  EXPECT_FALSE(gcr_mock_prompter_is_expecting());
  EXPECT_FALSE(default_collection());

  // The user chooses the new keyring's password: the keyring is made and the password kept.
  gcr_mock_prompter_expect_password_ok(KEYRING_PASSWORD, nullptr);
  auto saved = save_password(user, "first");
  ASSERT_TRUE(saved.result.ok) << saved.result.error;
  EXPECT_FALSE(gcr_mock_prompter_is_expecting());
  auto collection = default_collection();
  ASSERT_TRUE(collection);
  EXPECT_FALSE(secret_collection_get_locked(collection.get()));
  EXPECT_TRUE(has_password(user));
  EXPECT_EQ(read_back(user), "first");
}

// One command against a locked keyring, with the user's answer to the unlock prompt.
struct LockedCase {
  const char* name;
  const char* command;             // "has", "save" or "send"
  std::vector<const char*> typed;  // passwords typed into successive prompts; the last prompt is
                                   // dismissed unless its password is the keyring's
  std::string error;               // empty: the command succeeds (has: answers true)
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name)); }

class LockedPrompts : public KeyringPrompts, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(LockedPrompts, GoesThroughTheUnlockPrompt) {
  const auto& c = GetParam();
  unlocked_with_password();
  lock();
  bool unlocks = false;
  for (const char* typed : c.typed) {
    if (typed == nullptr) {
      gcr_mock_prompter_expect_password_cancel();
    } else {
      gcr_mock_prompter_expect_password_ok(typed, nullptr);
      unlocks = std::string(typed) == KEYRING_PASSWORD;
    }
  }
  const std::string command = c.command;
  const auto before = services().server->count();
  if (command == "has") {
    EXPECT_EQ(has_password(services().user), c.error.empty());
  } else if (command == "save") {
    auto a = save_password(services().user, "changed");
    EXPECT_EQ(a.result.error, c.error);
  } else {
    auto a = send(std::string("through the unlock prompt: ") + c.name);
    EXPECT_EQ(a.result.error, c.error);
    EXPECT_NE(a.result.error, NO_PASSWORD);
    EXPECT_EQ(services().server->count(), before + (c.error.empty() ? 1 : 0));
  }
  EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "every prompt came";
  auto collection = default_collection();
  EXPECT_EQ(secret_collection_get_locked(collection.get()), !unlocks);
  if (!unlocks) unlocked_with_password();
  const bool changed = command == "save" && c.error.empty();
  EXPECT_TRUE(read_back(services().user) == (changed ? std::string("changed") : services().password));
}

INSTANTIATE_TEST_SUITE_P(Table, LockedPrompts,
                         ::testing::Values(LockedCase{"has_unlocked", "has", {KEYRING_PASSWORD}, ""},
                                           LockedCase{"has_dismissed", "has", {nullptr}, LOCKED},
                                           LockedCase{"save_unlocked", "save", {KEYRING_PASSWORD}, ""},
                                           LockedCase{"save_dismissed", "save", {nullptr}, LOCKED},
                                           LockedCase{"send_unlocked", "send", {KEYRING_PASSWORD}, ""},
                                           LockedCase{"send_dismissed", "send", {nullptr}, LOCKED},
                                           LockedCase{"send_wrong_then_right", "send", {"wrong", KEYRING_PASSWORD}, ""},
                                           LockedCase{"send_wrong_then_dismissed", "send", {"wrong", nullptr}, LOCKED}),
                         [](const auto& info) { return std::string(info.param.name); });

// A call dispatched the way the window does it: dispatch_command returns to the caller's loop,
// and the answer comes later from wherever the command finishes.
struct Pending {
  bool handled = false;
  bool answered_before_return = false;
  std::future<lark::shell::Result> answer;
};

Pending dispatch(const std::string& command, json args) {
  lark::shell::Request request;
  request.command = command;
  request.args = std::move(args);
  auto promise = std::make_shared<std::promise<lark::shell::Result>>();
  Pending p;
  p.answer = promise->get_future();
  lark::shell::Respond respond = [promise](lark::shell::Result r) { promise->set_value(std::move(r)); };
  p.handled = lark::email::dispatch_command(request, respond);
  p.answered_before_return = p.answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  return p;
}

lark::shell::Result answer_of(Pending& p) {
  if (p.answer.wait_for(std::chrono::minutes(2)) != std::future_status::ready) throw std::runtime_error("no answer");
  return p.answer.get();
}

TEST(SilentKeyring, CallsReturnAtOnceAndAnswerWhenTheKeyringGivesUp) {
  if (!lark::test::no_provider()) GTEST_SKIP() << "owns the secret service's name on a bus without one";
  lark::test::SilentSecretService keyring;
  // The thread that dispatches (the window's) is never held by the keyring: each call returns
  // unanswered while the keyring sits on it.
  auto has_call = dispatch("has_smtp_password", {{"username", "silent@larkspan.test"}});
  ASSERT_TRUE(has_call.handled);
  EXPECT_FALSE(has_call.answered_before_return);
  ASSERT_TRUE(keyring.wait_for_calls(1)) << "the keyring call never reached the service";
  auto save_call = dispatch("save_smtp_password", {{"username", "silent@larkspan.test"}, {"password", "pw"}});
  auto send_call =
      dispatch("send_invoice_email", {{"config",
                                       {{"host", "127.0.0.1"},
                                        {"port", 1},
                                        {"username", "silent@larkspan.test"},
                                        {"from_name", ""},
                                        {"from_email", "sam@larkspan.test"}}},
                                      {"message", {{"to", "client@larkspan.test"}, {"subject", "s"}, {"body", "b"}}}});
  for (auto* p : {&save_call, &send_call}) {
    ASSERT_TRUE(p->handled);
    EXPECT_FALSE(p->answered_before_return);
  }
  // Still waiting on the keyring, which has answered nothing.
  EXPECT_EQ(has_call.answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  keyring.release();
  auto has_answer = answer_of(has_call);
  EXPECT_TRUE(has_answer.ok);
  EXPECT_EQ(has_answer.value, false);
  EXPECT_EQ(answer_of(save_call).error, NO_ANSWER);
  EXPECT_EQ(answer_of(send_call).error, NO_ANSWER);
}

}  // namespace
