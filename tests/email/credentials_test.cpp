// The SMTP password in the real Secret Service (gnome-keyring on a private bus), and the
// answers when there is no secret service at all.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "email/records.hpp"
#include "larkspan/credentials/credentials.hpp"
#include "services.hpp"

namespace {

using lark::test::call;
using lark::test::has_password;
using lark::test::save_password;
using json = lark::test::json;

// Concatenates s n times. It is used to build user names and passwords of an exact count of
// characters or bytes.
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Reads through the credentials library, not through a command, so the test sees the stored bytes.
// A read error comes back as its text inside angle brackets, so it shows in the failed comparison
// instead of passing as an empty password.
std::string read_back(const std::string& user) {
  std::optional<lark::credentials::Entry> entry;
  EXPECT_FALSE(lark::credentials::Entry::open(lark::email::CREDENTIAL_SERVICE, user, entry));
  lark::credentials::Secret secret;
  if (auto e = entry->get_password(secret)) return "<" + e->text() + ">";
  return std::string(secret.view());
}

// The items the keyring holds for a user name, as (label, service attribute) pairs.
std::vector<std::pair<std::string, std::string>> items_for(const std::string& user) {
  // Searches the Secret Service directly through libsecret, on the "user" attribute alone.
  // SECRET_SEARCH_ALL returns every match, so duplicates left by a save are counted.
  GError* error = nullptr;
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  // The table was made without destroy functions, so it frees neither key nor value. The casts
  // only fit the API, and user outlives attrs.
  g_hash_table_insert(attrs, const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  EXPECT_TRUE(service);
  GList* found = secret_service_search_sync(service, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &error);
  std::vector<std::pair<std::string, std::string>> out;
  for (GList* l = found; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    gchar* label = secret_item_get_label(item);
    GHashTable* a = secret_item_get_attributes(item);
    const char* svc = static_cast<const char*>(g_hash_table_lookup(a, "service"));
    out.emplace_back(label ? label : "", svc ? svc : "");
    // The label is a new string and the attributes a new reference, so both are released for each
    // item.
    g_free(label);
    g_hash_table_unref(a);
  }
  g_list_free_full(found, g_object_unref);
  g_hash_table_unref(attrs);
  if (service) g_object_unref(service);
  if (error) g_error_free(error);
  return out;
}

// Skipped when no secret service is present, so the same tests run on either kind of bus.
// NoProvider covers the opposite case.
class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (lark::test::no_provider()) GTEST_SKIP() << "needs the secret service";
  }
};

// This user name appears in no other test, so it starts with no password. The password mixes
// multibyte UTF-8, a four-byte sequence, spaces and quotes.
TEST_F(Keyring, SaveThenHasThenReadBack) {
  const std::string user = "first-save@larkspan.test";
  EXPECT_FALSE(has_password(user));
  const std::string password = "p\xc3\xa4ss w\xc3\xb6rd \xf0\x9f\x94\x91 \"quoted\"";
  auto a = save_password(user, password);
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_TRUE(a.result.value.is_null());
  EXPECT_TRUE(has_password(user));
  // With EXPECT_TRUE, a failure prints no password text.
  EXPECT_TRUE(read_back(user) == password) << "the password reads back unchanged";
  auto items = items_for(user);
  ASSERT_EQ(items.size(), 1u);
  // The label is the user name, a dot and the service name; the service attribute holds the
  // service name alone.
  EXPECT_EQ(items[0].first, user + ".Larkspan SMTP");
  EXPECT_EQ(items[0].second, "Larkspan SMTP");
}

// Saving again for a user replaces the stored password and leaves one item. Another user's entry
// is untouched.
TEST_F(Keyring, SaveReplacesAndUsersStayApart) {
  ASSERT_TRUE(save_password("one@larkspan.test", "first").result.ok);
  ASSERT_TRUE(save_password("two@larkspan.test", "other").result.ok);
  ASSERT_TRUE(save_password("one@larkspan.test", "second").result.ok);
  EXPECT_EQ(read_back("one@larkspan.test"), "second");
  EXPECT_EQ(read_back("two@larkspan.test"), "other");
  EXPECT_EQ(items_for("one@larkspan.test").size(), 1u);
  // Names differ in case: they are different entries.
  EXPECT_FALSE(has_password("ONE@larkspan.test"));
}

struct LimitCase {
  const char* name;
  std::string user;
  std::string password;
  // empty means the save is expected to succeed.
  std::string error;  // empty: saved
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name)); }

class Limits : public Keyring, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(Limits, AreCheckedWithTheirTexts) {
  const auto& c = GetParam();
  auto a = save_password(c.user, c.password);
  if (c.error.empty()) {
    ASSERT_TRUE(a.result.ok) << a.result.error;
    EXPECT_TRUE(has_password(c.user));
    EXPECT_TRUE(read_back(c.user) == c.password);
  } else {
    EXPECT_FALSE(a.result.ok);
    EXPECT_EQ(a.result.error, c.error);
    // A refused save must store nothing, not even part of the entry.
    EXPECT_FALSE(has_password(c.user));
  }
}

const std::string USER_LIMIT = "Attribute 'user' is longer than platform limit of 513 chars";
// The table shows the password limit counted in UTF-16 code units: 1280 pass and 1281 fail. This
// holds for ASCII, for 640 four-byte characters (surrogate pairs), and for 1280 two-byte
// characters, which is 2560 UTF-8 bytes.
const std::string PASSWORD_LIMIT = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
const std::string TWO_UNIT_CHAR = "\xf0\x9f\x94\x91";  // one character, two UTF-16 code units
const std::string USER_NUL = "Attribute 'user' cannot hold a NUL character";
const std::string PASSWORD_NUL = "Attribute 'password' cannot hold a NUL character";
const std::string NUL(1, '\0');

// The user limit is in bytes: 513 pass, and 514 fail even as 257 two-byte characters. The user is
// checked before the password. A NUL anywhere is refused, even at the end or as the whole
// password, while an empty password is saved.
INSTANTIATE_TEST_SUITE_P(
    Table, Limits,
    ::testing::Values(
        LimitCase{"password_1280_units", "limit-a@x.test", std::string(1280, 'a'), ""},
        LimitCase{"password_1281_units", "limit-b@x.test", std::string(1281, 'a'), PASSWORD_LIMIT},
        LimitCase{"password_1280_units_in_pairs", "limit-c@x.test", repeat(TWO_UNIT_CHAR, 640), ""},
        LimitCase{"password_1281_units_in_pairs", "limit-d@x.test", repeat(TWO_UNIT_CHAR, 640) + "a", PASSWORD_LIMIT},
        LimitCase{"password_1280_units_two_bytes_each", "limit-e@x.test", repeat("\xc3\xa9", 1280), ""},
        LimitCase{"empty_password", "limit-f@x.test", "", ""},
        LimitCase{"user_513_bytes", std::string(513, 'u'), "pw", ""},
        LimitCase{"user_514_bytes", std::string(514, 'u'), "pw", USER_LIMIT},
        LimitCase{"user_514_bytes_multibyte", repeat("\xc3\xa9", 257), "pw", USER_LIMIT},
        LimitCase{"user_checked_before_password", std::string(600, 'v'), std::string(2000, 'a'), USER_LIMIT},
        LimitCase{"user_with_nul", "nul-a@x.test" + NUL + "b", "pw", USER_NUL},
        LimitCase{"user_ending_in_nul", "nul-b@x.test" + NUL, "pw", USER_NUL},
        LimitCase{"password_with_nul", "nul-c@x.test", "pw" + NUL + "more", PASSWORD_NUL},
        LimitCase{"password_of_one_nul", "nul-d@x.test", NUL, PASSWORD_NUL}),
    [](const auto& info) { return std::string(info.param.name); });

// Both stores end names at a NUL, so "name\0other" must not reach the entry of "name".
TEST_F(Keyring, ANulInTheUserNameNeverReachesAnotherUsersEntry) {
  const std::string user = "nul-owner@larkspan.test";
  ASSERT_TRUE(save_password(user, "owner's").result.ok);
  // The alias must read as absent, and saving to it is refused with the NUL text. The owner's
  // password and its single item stay unchanged.
  const std::string alias = user + NUL + "other";
  EXPECT_FALSE(has_password(alias));
  EXPECT_EQ(save_password(alias, "intruder's").result.error, USER_NUL);
  EXPECT_EQ(read_back(user), "owner's");
  EXPECT_EQ(items_for(user).size(), 1u);
}

TEST_F(Keyring, StoredFilesDoNotHoldThePasswordInTheClear) {
  const std::string password = "clear-text-check-" + lark::test::services().password;
  ASSERT_TRUE(save_password("files@larkspan.test", password).result.ok);
  // Every regular file under this folder is searched for the password bytes.
  const auto dir = lark::test::env_or("LARK_TEST_KEYRING_DIR", "");
  ASSERT_FALSE(dir.empty()) << "run through with-keyring.sh";
  std::size_t files = 0;
  for (auto& e : lark::test::fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(lark::test::read_file(e.path()).find(password), std::string::npos) << e.path();
  }
  // At least one file must exist, so an empty or wrong folder cannot pass without checking
  // anything.
  EXPECT_GT(files, 0u);
}

class NoProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lark::test::no_provider()) GTEST_SKIP() << "runs on a bus without a secret service";
  }
};

// has_password answers false rather than an error. The limit and NUL checks run before the store
// is reached, so they give the same texts as with a keyring.
TEST_F(NoProvider, HasIsFalseAndSaveSaysTheStoreCannotBeReached) {
  EXPECT_FALSE(has_password("anyone@larkspan.test"));
  auto a = save_password("anyone@larkspan.test", "pw");
  EXPECT_FALSE(a.result.ok);
  EXPECT_EQ(a.result.error, "Couldn't access platform secure storage: no keyring service (Secret Service) is running");
  // The limits are still checked first.
  EXPECT_EQ(save_password(std::string(514, 'u'), "pw").result.error, USER_LIMIT);
  EXPECT_EQ(save_password("anyone" + NUL, "pw").result.error, USER_NUL);
  EXPECT_EQ(save_password("anyone", "pw" + NUL).result.error, PASSWORD_NUL);
}

// Not "No email password saved": typing the password in again would not help.
TEST_F(NoProvider, SendSaysNoKeyringIsRunning) {
  // Port 1 on localhost cannot take mail. The error is still the storage text, so the password
  // lookup fails before any connection is tried.
  auto a = call(
      "send_invoice_email",
      {{"config", {{"host", "127.0.0.1"}, {"port", 1}, {"username", "anyone"}, {"from_name", ""}, {"from_email", "x"}}},
       {"message", {{"to", "y"}, {"subject", "s"}, {"body", "b"}}}});
  EXPECT_EQ(a.result.error, "Couldn't access platform secure storage: no keyring service (Secret Service) is running");
}

}  // namespace

namespace {

// Runs in a process of its own: once locked, the keyring cannot be unlocked without a prompt.
TEST(LockedKeyring, ReadsAnswerNothingAndSavesCannotReachTheStore) {
  if (lark::test::no_provider()) GTEST_SKIP() << "needs the secret service";
  ASSERT_TRUE(save_password("locked@larkspan.test", "before").result.ok);
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_TRUE(service);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(collection);
  // A one-element list on the stack, since the lock call takes a list of objects. It is never
  // freed, because it was never allocated.
  GList one{collection, nullptr, nullptr};
  // The call returns how many objects it locked, so at least one means the default collection is
  // now locked.
  ASSERT_GE(secret_service_lock_sync(service, &one, nullptr, nullptr, &error), 1);
  g_object_unref(collection);
  g_object_unref(service);

  // Reading from a locked keyring is expected to answer false, with no prompt and no error.
  EXPECT_FALSE(has_password("locked@larkspan.test"));
  auto a = save_password("locked@larkspan.test", "after");
  EXPECT_FALSE(a.result.ok);
  // Only the opening of the text is checked; the cause after it is not fixed by this test.
  EXPECT_EQ(a.result.error.rfind("Couldn't access platform secure storage: ", 0), 0u) << a.result.error;
}

}  // namespace
