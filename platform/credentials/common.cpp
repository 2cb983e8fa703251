/*
 * Holds the parts of the credential store that are the same on every platform: the user-facing
 * error texts, the wiping of memory that held a secret, moving a Secret, counting UTF-16 units,
 * and the checks run before any store is contacted. Entry::open checks the user name, and
 * check_password checks a password before the platform's set_password writes it.
 */
#include "larkspan/credentials/credentials.hpp"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lark::credentials {

std::string Error::text() const {
  switch (kind) {
    case ErrorKind::NoEntry: return "No matching entry found in secure storage";
    case ErrorKind::NoStorageAccess: return "Couldn't access platform secure storage: " + detail;
    case ErrorKind::PlatformFailure: return "Platform secure storage failure: " + detail;
    case ErrorKind::TooLong:
      return "Attribute '" + detail + "' is longer than platform limit of " + std::to_string(limit) + " chars";
    case ErrorKind::Invalid:
      // Both stores end their texts at a NUL: "a\0b" would name the entry of "a".
      return "Attribute '" + detail + "' cannot hold a NUL character";
    case ErrorKind::BadEncoding: return "Couldn't decode the stored password: " + detail;
  }
  // Reached only when kind holds a value outside the enum.
  return detail;
}

void wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
#if defined(_WIN32)
  SecureZeroMemory(data, size);
#else
  explicit_bzero(data, size);
#endif
}

void wipe(std::string& s) noexcept {
  // The whole capacity: earlier, longer contents may sit past the current size.
  wipe(s.data(), s.capacity());
  s.clear();
}

// The old value is wiped before it is replaced; the moved-from string is then wiped too, since its
// buffer may still hold the password's bytes.
Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe(value_);
    value_ = std::move(other.value_);
    wipe(other.value_);
  }
  return *this;
}

std::size_t utf16_units(std::string_view utf8) noexcept {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    // A lead byte of 0xF0 or above starts a four-byte sequence, which becomes a surrogate pair:
    // "é" (C3 A9) counts 1, and F0 9F 98 80 counts 2.
    units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
}

std::optional<Error> Entry::open(std::string_view service, std::string_view user, std::optional<Entry>& out) {
  if (user.size() > MAX_USER_BYTES) return Error{ErrorKind::TooLong, "user", MAX_USER_BYTES};
  if (user.find('\0') != std::string_view::npos) return Error{ErrorKind::Invalid, "user"};
  out = Entry(std::string(service), std::string(user));
  return std::nullopt;
}

std::optional<Error> Entry::check_password(std::string_view password) {
  if (utf16_units(password) > MAX_PASSWORD_UTF16_UNITS) {
    // The limit is reported in bytes: 1280 units × 2 = 2560.
    return Error{ErrorKind::TooLong, "password encoded as UTF-16", MAX_PASSWORD_UTF16_UNITS * 2};
  }
  if (password.find('\0') != std::string_view::npos) return Error{ErrorKind::Invalid, "password"};
  return std::nullopt;
}

}  // namespace lark::credentials
