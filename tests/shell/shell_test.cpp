// The embedded interface, its policy, the permission table and the router, on the real build.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "assets.hpp"
#include "larkspan/config/app_config.hpp"
#include "larkspan/opener/opener_plugin.hpp"
#include "larkspan/shell/router.hpp"

namespace fs = std::filesystem;
using namespace lark;

namespace {

// Checks the UI assets embedded in the real build against the built files in DIST, including how a
// request path is resolved, which falls back to the page shell. It also checks the script hashes
// and the Content-Security-Policy built from them, the configured identity and window, and the
// permission table. The router tests show that refused or unknown commands never reach a plugin or
// the host handler, and the last test checks which URL schemes the opener admits. The helpers read
// built files and turn their bytes into hash sources, so the tests compare against the files
// themselves.
const fs::path DIST = LARKSPAN_UI_DIST;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string rather than
// an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a CSP source expression: the 32-byte SHA-256 digest in base64 (44 characters, one '=' of
// padding), wrapped as 'sha256-…' with quotes, 53 characters in all. The 64-byte buffer holds
// those 44 characters plus the terminating NUL that EVP_EncodeBlock writes, which n does not
// count.
std::string sha256_source(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, d, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

// Answers the first key in map order that ends in ".css", or an empty string when there is none;
// the length check keeps a bare ".css" key from matching.
std::string stylesheet_key(const shell::AssetTable& t) {
  for (const auto& [k, v] : t.assets) {
    if (k.size() > 4 && k.substr(k.size() - 4) == ".css") return k;
  }
  return {};
}

}  // namespace

// Keys are paths relative to DIST with a leading "/", so equal sets mean no built file is missing
// and no extra entry exists. Each stored value must decompress to the file's exact bytes. The
// leading "/" is cut before joining, because joining an absolute path would replace DIST.
TEST(EmbeddedAssets, HoldEveryBuiltFileAndNothingElse) {
  const auto table = app::embedded_assets();
  std::set<std::string> built;
  for (const auto& e : fs::recursive_directory_iterator(DIST)) {
    if (e.is_regular_file()) built.insert("/" + fs::relative(e.path(), DIST).generic_string());
  }
  std::set<std::string> keys;
  for (const auto& [k, v] : table.assets) keys.insert(k);
  EXPECT_EQ(keys, built);
  for (const auto& key : keys) {
    EXPECT_EQ(shell::brotli_decompress(table.assets.at(key)), slurp(DIST / key.substr(1))) << key;
  }
}

TEST(EmbeddedAssets, LookupFallsBackToThePageShell) {
  const auto table = app::embedded_assets();
  const std::string page = slurp(DIST / "index.html");
  // Empty, root, trailing-slash, directory-like, client-route and missing-file paths all resolve
  // to the page shell, not to a miss.
  for (const char* path : {"", "/", "/index.html", "/index.html/", "/shows/42", "/no-such-file.js", "/assets/"}) {
    auto served = shell::resolve_asset(table, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->key, "/index.html") << path;
    EXPECT_EQ(served->bytes, page) << path;
    EXPECT_EQ(served->content_type, "text/html") << path;
  }
  const std::string css = stylesheet_key(table);
  ASSERT_FALSE(css.empty());
  auto served = shell::resolve_asset(table, css);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->content_type, "text/css");
  EXPECT_EQ(served->bytes, slurp(DIST / css.substr(1)));
  // Percent-encoded addresses name the same asset.
  std::string encoded = css;
  // Replaces the "a" of "assets" with its percent-encoding. This assumes the stylesheet key
  // contains "assets"; without it, find returns npos and replace throws.
  encoded.replace(encoded.find("assets"), 6, "%61ssets");
  EXPECT_EQ(shell::resolve_asset(table, encoded)->key, css);
}

TEST(EmbeddedAssets, ScriptHashesAreTheDigestsOfEveryScriptInKeyOrder) {
  const auto table = app::embedded_assets();
  std::vector<std::string> expected;
  // The expected list follows map iteration order, so the table must list hashes in that same
  // order.
  for (const auto& [k, v] : table.assets) {  // std::map: byte order of keys
    if (k.size() > 3 && k.substr(k.size() - 3) == ".js") expected.push_back(sha256_source(slurp(DIST / k.substr(1))));
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(table.global_script_hashes, expected);
  for (const auto& h : table.global_script_hashes) EXPECT_EQ(h.size(), 53u);

  // The page's one inline script (the boot-error handler), hashed from its exact text.
  const std::string page = slurp(DIST / "index.html");
  std::smatch m;
  // The lazy match takes the first attribute-free <script> element only; external scripts carry
  // attributes and do not match.
  ASSERT_TRUE(std::regex_search(page, m, std::regex("<script>([\\s\\S]*?)</script>")));
  ASSERT_EQ(table.page_script_hashes.size(), 1u);
  EXPECT_EQ(table.page_script_hashes.at("/index.html"), std::vector<std::string>{sha256_source(m[1].str())});
}

TEST(Policy, PageShellPolicyAddsSelfAndEveryHashToScriptSrc) {
  const auto table = app::embedded_assets();
  const std::string policy = shell::page_policy(std::string(config::CONTENT_SECURITY_POLICY), table, "/index.html");
  std::string expected =
      "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
      "connect-src 'self' ipc: http://ipc.localhost https://*.supabase.co; ipc-src ipc: http://ipc.localhost; "
      "script-src 'self'";
  // Expected order: 'self', then every global hash in key order, then the page's own hash.
  for (const auto& h : table.global_script_hashes) expected += " " + h;
  expected += " " + table.page_script_hashes.at("/index.html").front();
  EXPECT_EQ(policy, expected);
}

TEST(Policy, ExistingScriptSrcKeepsItsSourcesAndGainsSelfOnce) {
  shell::AssetTable t;
  t.global_script_hashes = {"'sha256-A'"};
  t.page_script_hashes["/p.html"] = {"'sha256-B'"};
  // An existing 'self' is not repeated, the hashes join the existing script-src in place, and the
  // directives after it stay untouched.
  EXPECT_EQ(shell::page_policy("script-src 'self' https://x; img-src 'self'", t, "/p.html"),
            "script-src 'self' https://x 'sha256-A' 'sha256-B'; img-src 'self'");
  // A page with no entry of its own gets only the global hashes, with 'self' added after the
  // sources already listed.
  EXPECT_EQ(shell::page_policy("script-src https://x", t, "/other.html"), "script-src https://x 'self' 'sha256-A'");
  // With no hashes at all, a policy lacking script-src comes back unchanged.
  EXPECT_EQ(shell::page_policy("default-src 'self'", shell::AssetTable{}, "/p.html"), "default-src 'self'");
}

TEST(Configuration, IdentityAndWindow) {
  auto ctx = config::build_app_context({});
  EXPECT_EQ(ctx.identity.product_name, "Larkspan");
  EXPECT_EQ(ctx.identity.version, "0.1.0");
  EXPECT_EQ(ctx.package.version.major, 0u);
  EXPECT_EQ(ctx.package.version.minor, 1u);
  EXPECT_EQ(ctx.package.version.patch, 0u);
  EXPECT_TRUE(ctx.package.version.pre.empty() && ctx.package.version.build.empty());
  EXPECT_EQ(ctx.identity.description, "Invoicing for freelance live event professionals");
  // Requires a reverse-domain style identifier: lowercase letters, then one or more dot-separated
  // parts.
  EXPECT_TRUE(std::regex_match(ctx.identity.identifier, std::regex("[a-z]+(\\.[a-z0-9-]+)+")));
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Larkspan");
  EXPECT_EQ(w.inner_size.width, 1280);
  EXPECT_EQ(w.inner_size.height, 820);
  ASSERT_TRUE(w.min_inner_size);
  EXPECT_EQ(w.min_inner_size->width, 980);
  EXPECT_EQ(w.min_inner_size->height, 640);
  EXPECT_FALSE(w.max_inner_size);
  EXPECT_TRUE(w.resizable && w.maximizable);
  EXPECT_FALSE(w.center);
  EXPECT_EQ(ctx.default_icon.width, 16);
  // 1024 bytes of RGBA at 16 pixels wide is 1024 / (16 × 4) = 16 rows, a 16×16 icon.
  EXPECT_EQ(ctx.default_icon.rgba.size(), 1024u);
}

TEST(Configuration, SemanticVersionParsing) {
  // Two components are rejected, and so is a leading zero in a numeric part.
  EXPECT_THROW(shell::parse_semver("0.1"), std::invalid_argument);
  EXPECT_THROW(shell::parse_semver("01.1.0"), std::invalid_argument);
  // The text after "-" becomes the pre-release and the text after "+" the build metadata, each
  // without its separator.
  auto v = shell::parse_semver("1.2.3-rc.1+build.5");
  EXPECT_EQ(v.pre, "rc.1");
  EXPECT_EQ(v.build, "build.5");
}

TEST(Permissions, TableHoldsTheGrantedCommands) {
  const auto table = config::permission_table();
  // Only open_url carries two grants; every other entry has exactly one, and every grant is local
  // to the "main" window.
  EXPECT_EQ(table.allowed.size(), 115u);
  EXPECT_EQ(table.allowed.at("plugin:opener|open_url").size(), 2u);
  for (const auto& [id, grants] : table.allowed) {
    EXPECT_EQ(id.rfind("plugin:", 0), 0u) << id;
    if (id != "plugin:opener|open_url") {
      EXPECT_EQ(grants.size(), 1u) << id;
    }
    for (const auto& g : grants) {
      EXPECT_TRUE(g.local);
      EXPECT_EQ(g.window, "main");
    }
  }
  for (const char* id : {"plugin:sql|load", "plugin:sql|select", "plugin:sql|execute", "plugin:sql|batch", "plugin:sql|close",
                         "plugin:dialog|save", "plugin:dialog|confirm", "plugin:dialog|message", "plugin:fs|write_file"}) {
    EXPECT_TRUE(table.allowed.count(id)) << id;
  }
  // Commands that were never granted are absent, including one with no "plugin:" prefix.
  for (const char* id : {"plugin:fs|remove", "plugin:fs|write_text_file", "plugin:shell|execute", "send_invoice_email"}) {
    EXPECT_FALSE(table.allowed.count(id)) << id;
  }
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.app_manifest);
  EXPECT_TRUE(table.fs_scope.allow.empty() && table.fs_scope.deny.empty());
}

namespace {

// Records every command that reaches it.
class RecordingPlugin : public shell::Plugin {
 public:
  // Answers success for every command it is handed and reports it handled, so any command that
  // reaches it shows up in seen.
  explicit RecordingPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view command, shell::Request&, shell::Respond& respond) override {
    seen.emplace_back(command);
    respond(shell::Result::success("handled"));
    return true;
  }
  std::vector<std::string> seen;

 private:
  std::string name_;
};

// The result starts as a failure, so a dispatch that never responds shows as "no answer". Because
// out is captured by reference, this relies on dispatch responding before it returns.
shell::Result call(shell::Router& router, const std::string& command, shell::Caller caller = {}) {
  shell::Result out = shell::Result::failure("no answer");
  shell::Request r;
  r.command = command;
  r.caller = std::move(caller);
  router.dispatch(std::move(r), [&](shell::Result res) { out = std::move(res); });
  return out;
}

}  // namespace

TEST(Router, RefusedCommandsNeverReachThePlugin) {
  const auto table = config::permission_table();
  std::vector<shell::PluginPtr> plugins;
  plugins.push_back(std::make_unique<RecordingPlugin>("fs"));
  // The raw pointer stays valid wherever the unique_ptr is moved, since moving it does not move
  // the plugin object.
  auto* fs_plugin = static_cast<RecordingPlugin*>(plugins.back().get());
  std::vector<std::string> host_calls;
  // The host handler claims only has_smtp_password; returning false for anything else lets the
  // router report the command as not found.
  shell::Router router(table, plugins, [&](shell::Request& r, shell::Respond& respond) {
    if (r.command != "has_smtp_password") return false;
    host_calls.push_back(r.command);
    respond(shell::Result::success(false));
    return true;
  });

  struct Case {
    std::string command;
    shell::Caller caller;
    bool ok;
    std::string error;
  };
  // Each caller pairs a window label with a local flag, matching the window and local fields of
  // the grants. Granted commands fail for another window or a non-local caller. The host command
  // is refused for a non-local caller even though it has no table entry. A command with no handler
  // is reported as not found, whether or not it has a grant.
  const Case cases[] = {
      {"plugin:fs|write_file", {"main", true}, true, ""},
      {"plugin:fs|remove", {"main", true}, false, "plugin:fs|remove not allowed"},
      {"plugin:fs|write_file", {"other", true}, false, "plugin:fs|write_file not allowed"},
      {"plugin:fs|write_file", {"main", false}, false, "plugin:fs|write_file not allowed"},
      {"has_smtp_password", {"main", true}, true, ""},
      {"has_smtp_password", {"main", false}, false, "has_smtp_password not allowed"},
      {"send_invoice_emai", {"main", true}, false, "Command send_invoice_emai not found"},
      {"plugin:sql|load", {"main", true}, false, "Command plugin:sql|load not found"},  // no such plugin here
  };
  for (const auto& c : cases) {
    auto r = call(router, c.command, c.caller);
    EXPECT_EQ(r.ok, c.ok) << c.command;
    if (!c.ok) {
      // Checks a prefix only, since the error may carry more text after it.
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.command << ": " << r.error;
    }
  }
  // Only the one permitted call reached the plugin, and it arrived as the bare command name
  // without its "plugin:fs|" prefix.
  EXPECT_EQ(fs_plugin->seen, std::vector<std::string>{"write_file"});
  EXPECT_EQ(host_calls, std::vector<std::string>{"has_smtp_password"});
}

TEST(Opener, ScopeAdmitsWebMailAndTelephoneOnly) {
  // The plugin is built from the scope the permission table grants, so this checks the configured
  // scope, not a test-made one.
  opener::OpenerPlugin plugin(config::permission_table().opener_scope);
  const std::pair<const char*, bool> cases[] = {
      {"https://checkout.stripe.com/pay/abc", true},
      {"http://example.com", true},
      {"mailto:crew@example.com", true},
      {"tel:+15551234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"httpx://example.com", false},
      {"", false},
  };
  // Only http, https, mailto and tel are admitted; near-misses such as "httpx" and the empty
  // string are refused.
  for (const auto& [url, ok] : cases) EXPECT_EQ(plugin.admits(url), ok) << url;
}
