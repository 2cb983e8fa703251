// The page's file write through the router: only the file the save dialog answered, compared by
// the real file a write reaches, and written whole through a temporary file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "larkspan/config/app_config.hpp"
#include "larkspan/shell/core.hpp"
#include "larkspan/shell/wire.hpp"
#include "plugins.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;
using namespace lark;

namespace {

// A save dialog that answers from a queue.
class SaveAnswers : public shell::NativeUi {
 public:
  // Messages are dropped and every confirmation answers No; only the save dialog is scripted.
  void message(const std::string&, const std::optional<std::string>&) override {}
  void confirm(const std::string&, const std::optional<std::string>&, std::function<void(bool)> done) override {
    done(false);
  }
  // Takes the front of `answers`; an empty queue answers nothing, as a cancelled dialog does.
  void save_file(const shell::SaveDialogOptions&, std::function<void(std::optional<fs::path>)> done) override {
    std::optional<fs::path> answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    done(answer);
  }
  std::string open_url(const std::string&) override { return {}; }
  std::deque<fs::path> answers;
};

// Reads raw bytes, so a comparison sees exactly what the write left.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileWrite : public ::testing::Test {
 protected:
  lark::testing::TempDir tmp{"lark-fs"};
  // Resolved once so every path built below names the real folder, with no link in it to differ
  // from the path a write reaches.
  fs::path dir = fs::canonical(tmp.path());
  SaveAnswers ui;
  // No e-mail dispatcher is given; the data folder lies inside the test folder so it goes with it.
  shell::Core core{config::build_app_context({}), app::registered_plugins(), {}, &ui, dir / "config"};

  void SetUp() override {
    core.setup();
    fs::create_directories(dir / "saves");
    fs::create_directories(dir / "outside" / "deep" / "sub");
  }
  void TearDown() override { core.exit(); }

  // Waits up to a minute for an answer that may come from a worker thread; no answer becomes the
  // failure "<no answer>" rather than a hung test, and the shared promise can still take a late
  // answer.
  shell::Result dispatch(shell::Request request) {
    auto promise = std::make_shared<std::promise<shell::Result>>();
    auto future = promise->get_future();
    core.dispatch(std::move(request), [promise](shell::Result r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      return shell::Result::failure("<no answer>");
    return future.get();
  }
  // The user picks `path` in the save dialog.
  void pick(const fs::path& path) {
    // The queued answer makes the dialog return this path, which marks it as chosen for later
    // writes.
    ui.answers.push_back(path);
    shell::Request r;
    r.command = "plugin:dialog|save";
    auto answer = dispatch(std::move(r));
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_EQ(answer.value, path.string());
  }
  // The raw form: the bytes as the body, the path URL-encoded in a header.
  shell::Result write(const std::string& encoded_path, const std::string& bytes) {
    shell::Request r;
    r.command = "plugin:fs|write_file";
    r.headers["path"] = encoded_path;
    r.body = bytes;
    return dispatch(std::move(r));
  }
  // Every file below the test's folder, by relative path.
  std::set<std::string> files() {
    std::set<std::string> out;
    // Links count even when they lead to folders, so `saves/lnk` is listed but `saves` is not; a
    // leftover temporary file would show here.
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.is_symlink() || !e.is_directory()) out.insert(e.path().lexically_relative(dir).string());
    }
    return out;
  }
};

// Keeps letters, digits and `/ . - _` and writes every other byte as upper-case %XX: `a b.pdf`
// becomes `a%20b.pdf`.
std::string encode(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

TEST_F(FileWrite, OnlyTheRealFileTheDialogAnsweredIsWritten) {
  // Lexically `saves/lnk/../ok.pdf` is `saves/ok.pdf`, but on disk it reaches
  // `outside/deep/ok.pdf`.
  fs::create_directory_symlink(dir / "outside" / "deep" / "sub", dir / "saves" / "lnk");
  { std::ofstream(dir / "outside" / "kept.pdf") << "kept"; }
  // `link.pdf` will be chosen yet leads to `kept.pdf`, which must still read "kept" after every
  // case.
  fs::create_symlink(dir / "outside" / "kept.pdf", dir / "saves" / "link.pdf");
  pick(dir / "saves" / "ok.pdf");
  pick(dir / "saves" / "link.pdf");

  const std::string saves = (dir / "saves").string();
  struct Case {
    const char* name;
    std::string path;  // as the page sends it, URL-encoded
    std::string why;   // empty: written
  };
  // `/./` is the chosen file by another spelling and is accepted; going up out of the linked
  // folder matches only lexically and is refused.
  const Case cases[] = {
      {"the chosen file", encode(saves + "/ok.pdf"), ""},
      {"the same file by another spelling", encode(saves + "/./ok.pdf"), ""},
      {"through a linked folder and back up", encode(saves + "/lnk/../ok.pdf"),
       "only a path chosen in the save dialog can be written"},
      {"a NUL after the chosen path", encode(saves + "/ok.pdf") + "%00.txt", "the path holds a NUL character"},
      {"a file not chosen", encode(saves + "/other.pdf"), "only a path chosen in the save dialog can be written"},
      {"a chosen file that is a link", encode(saves + "/link.pdf"), "the file is a symbolic link"},
      {"a relative path", "saves/ok.pdf", "the path is not absolute"},
      {"a folder", encode(saves + "/ok.pdf/.."), "the path does not end in a file name"},
      {"a missing folder", encode(saves + "/gone/../ok.pdf"), "its folder cannot be resolved: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so success shows as the new bytes and refusal as the file's
    // absence; the case name in the bytes keeps one case's file from passing for another's.
    fs::remove(dir / "saves" / "ok.pdf");
    auto r = write(c.path, std::string("%PDF ") + c.name);
    if (c.why.empty()) {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(slurp(dir / "saves" / "ok.pdf"), std::string("%PDF ") + c.name);
    } else {
      EXPECT_FALSE(r.ok);
      // The reason is matched as a prefix, so the missing folder's detail after ": " goes
      // unchecked.
      const std::string prefix = "forbidden path: " + shell::percent_decode(c.path) + " (" + c.why;
      EXPECT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
      EXPECT_FALSE(fs::exists(dir / "saves" / "ok.pdf"));
    }
  }
  EXPECT_EQ(slurp(dir / "outside" / "kept.pdf"), "kept");
  // Nothing was written outside, and no temporary file was left behind.
  EXPECT_EQ(files(), (std::set<std::string>{"outside/kept.pdf", "saves/link.pdf", "saves/lnk"}));
}

// `alias` leads to `saves`, so the chosen `alias/a.pdf` and `saves/a.pdf` are one real file and
// either spelling may be written.
TEST_F(FileWrite, AFolderPickedThroughALinkIsTheFolderItLeadsTo) {
  fs::create_directory_symlink(dir / "saves", dir / "alias");
  pick(dir / "alias" / "a.pdf");
  auto r = write(encode((dir / "saves" / "a.pdf").string()), "bytes");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(slurp(dir / "saves" / "a.pdf"), "bytes");
  // Writing again replaces the file whole.
  ASSERT_TRUE(write(encode((dir / "alias" / "a.pdf").string()), "new").ok);
  EXPECT_EQ(slurp(dir / "saves" / "a.pdf"), "new");
  EXPECT_EQ(files(), (std::set<std::string>{"alias", "saves/a.pdf"}));
}

TEST_F(FileWrite, TheCallFormIsHeldToTheSameScope) {
  // The path may also come in the call's JSON headers rather than as raw headers.
  fs::create_directory_symlink(dir / "outside" / "deep" / "sub", dir / "saves" / "lnk");
  pick(dir / "saves" / "ok.pdf");
  auto call = [&](const std::string& path) {
    // `Path` is capitalised here; parse_call lowers header names, so the write still finds it.
    shell::json text = {
        {"cmd", "plugin:fs|write_file"}, {"args", shell::json::object()}, {"headers", {{"Path", encode(path)}}}};
    return dispatch(shell::parse_call(text.dump()));
  };
  // Refused, and nothing landed at `outside/deep/ok.pdf`, where the link would lead.
  EXPECT_FALSE(call((dir / "saves" / "lnk" / ".." / "ok.pdf").string()).ok);
  EXPECT_FALSE(fs::exists(dir / "outside" / "deep" / "ok.pdf"));
  EXPECT_TRUE(call((dir / "saves" / "ok.pdf").string()).ok);
  EXPECT_TRUE(fs::exists(dir / "saves" / "ok.pdf"));
}

TEST_F(FileWrite, AnExportOverAFileKeepsThatFilesPermissionBits) {
  struct Case {
    const char* name;
    fs::perms before;
  };
  const Case cases[] = {
      {"private to its owner", fs::perms::owner_read | fs::perms::owner_write},
      {"readable by the group", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {"read-only", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "saves" / "invoice.pdf";
    // Each case starts from a new file set to `before`; the read-only one still expects success,
    // the file being replaced whole rather than written into.
    fs::remove(file);
    { std::ofstream(file) << "old"; }
    fs::permissions(file, c.before);
    pick(file);
    auto r = write(encode(file.string()), "%PDF new");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(slurp(file), "%PDF new");
    EXPECT_EQ(fs::status(file).permissions(), c.before);
  }
  // A new file gets the usual bits of a new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  pick(dir / "saves" / "new.pdf");
  ASSERT_TRUE(write(encode((dir / "saves" / "new.pdf").string()), "%PDF").ok);
  // umask can only be read by setting it, hence the set-and-restore above; a mask of 022 expects
  // 0666 & ~022 = 0644.
  EXPECT_EQ(static_cast<mode_t>(fs::status(dir / "saves" / "new.pdf").permissions()), 0666 & ~mask);
  EXPECT_EQ(files(), (std::set<std::string>{"saves/invoice.pdf", "saves/new.pdf"}));
}

TEST_F(FileWrite, APartialFileOfAnExportThatDidNotFinishIsRemovedByTheNextExportThere) {
  // What an export cut short (the app killed, the machine off) leaves: a hidden partial file that
  // nobody holds. One that another export is still writing holds its lock and stays, as do the
  // user's own files whatever their names.
  const fs::path saves = dir / "saves";
  // Hidden, the target's name, the marker and sixteen hex digits, and unlocked: the shape the next
  // export removes.
  const fs::path left = saves / ".invoice.pdf.larkspan-partial-0123456789abcdef";
  // Same shape but locked below, so it counts as an export still being written and stays.
  const fs::path writing = saves / ".other.pdf.larkspan-partial-fedcba9876543210";
  { std::ofstream(left) << "%PDF half"; }
  { std::ofstream(writing) << "%PDF being written"; }
  // Each lacks part of that shape (the leading dot, the marker or the hex suffix) and stays as the
  // user's own file.
  for (const char* name :
       {"invoice.pdf.partial-123", ".notes.larkspan-partial-mine", "a.larkspan-partial-0123456789abcdef"}) {
    std::ofstream(saves / name) << "the user's";
  }
  // An exclusive flock on a read-only descriptor, held until the export has answered.
  const int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  pick(saves / "invoice.pdf");
  auto r = write(encode((saves / "invoice.pdf").string()), "%PDF whole");
  ::close(held);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(slurp(saves / "invoice.pdf"), "%PDF whole");
  // Only the unlocked partial file is gone.
  EXPECT_EQ(files(), (std::set<std::string>{"saves/invoice.pdf", "saves/.other.pdf.larkspan-partial-fedcba9876543210",
                                            "saves/invoice.pdf.partial-123", "saves/.notes.larkspan-partial-mine",
                                            "saves/a.larkspan-partial-0123456789abcdef"}));
}
