#pragma once
// The operating system's credential store: one password per (service, user) pair.
// Linux: the Secret Service (gnome-keyring, KWallet, ...) through libsecret.
// Windows: the Credential Manager, one generic credential per pair.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lark::credentials {

// Limits of the Windows Credential Manager, applied on every platform so that an entry saved
// anywhere can be saved everywhere.
inline constexpr std::size_t MAX_USER_BYTES = 513;
inline constexpr std::size_t MAX_PASSWORD_UTF16_UNITS = 1280;

enum class ErrorKind {
  NoEntry,          // nothing stored for this service and user
  NoStorageAccess,  // the store is not running, not reachable, or locked
  PlatformFailure,  // the store answered with any other failure
  TooLong,          // an attribute is over the platform's limit
  Invalid,          // an attribute holds a character the store cannot keep (NUL)
  BadEncoding,      // the stored password is not valid text
};

struct Error {
  ErrorKind kind;
  std::string detail;     // the store's own text; for TooLong and Invalid the attribute's name
  std::size_t limit = 0;  // for TooLong

  // The text shown to the user.
  std::string text() const;
};

// Overwrites memory so that a secret does not linger after it is released.
void wipe(void* data, std::size_t size) noexcept;
void wipe(std::string& s) noexcept;

// A password held in memory; wiped when destroyed.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) { wipe(value); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { wipe(other.value_); }
  Secret& operator=(Secret&& other) noexcept;
  ~Secret() { wipe(value_); }

  std::string_view view() const noexcept { return value_; }
  bool empty() const noexcept { return value_.empty(); }

 private:
  std::string value_;
};

// Number of UTF-16 code units the UTF-8 text encodes to (four-byte sequences count two).
std::size_t utf16_units(std::string_view utf8) noexcept;

// One stored credential, addressed by service name and user name.
class Entry {
 public:
  // Checks the user name (its length, no NUL); no store is contacted.
  static std::optional<Error> open(std::string_view service, std::string_view user, std::optional<Entry>& out);

  // Creates or replaces the stored password. Its length is checked first, and that it holds no NUL.
  std::optional<Error> set_password(std::string_view password) const;

  // Reads the stored password.
  std::optional<Error> get_password(Secret& out) const;

  const std::string& service() const noexcept { return service_; }
  const std::string& user() const noexcept { return user_; }
  // How the entry is named in the store: the user name, a dot, the service name.
  std::string target_name() const { return user_ + "." + service_; }

 private:
  // What both stores check before writing a password.
  static std::optional<Error> check_password(std::string_view password);

  Entry(std::string service, std::string user) : service_(std::move(service)), user_(std::move(user)) {}

  std::string service_;
  std::string user_;
};

}  // namespace lark::credentials
