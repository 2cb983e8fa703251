// Credential store on the Windows Credential Manager: one generic credential per entry, named
// "<user>.<service>", holding the password as UTF-16LE without terminator.
// windows.h first: wincred.h uses its types.
#include <windows.h>

#include <wincred.h>

#include <cstring>
#include <string>
#include <vector>

#include "larkspan/credentials/credentials.hpp"

namespace lark::credentials {
namespace {

// Written into the Comment field of each credential that set_password stores; nothing here reads
// it back.
constexpr wchar_t CREDENTIAL_COMMENT[] = L"Larkspan credential store 0.1.0";

// Converts in two passes: the first call, with no buffer, returns the number of UTF-16 code units
// needed, and the second fills a string of exactly that size. Empty input returns early because a
// zero length would make the first call fail. No flags are passed, so invalid UTF-8 is not
// reported as an error.
std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Gives a name to the codes that from_code is most likely to pass on; any other code is shown as a
// decimal number, as in "Windows error code 5".
std::string windows_error_text(DWORD code) {
  switch (code) {
    case ERROR_NO_SUCH_LOGON_SESSION: return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_BAD_USERNAME: return "Windows ERROR_BAD_USERNAME";
    case ERROR_INVALID_FLAGS: return "Windows ERROR_INVALID_FLAGS";
    case ERROR_INVALID_PARAMETER: return "Windows ERROR_INVALID_PARAMETER";
    default: return "Windows error code " + std::to_string(code);
  }
}

// A missing credential becomes NoEntry with empty text, so callers can treat it as absence. A
// missing logon session means the store cannot be reached, and every other code is a platform
// failure.
Error from_code(DWORD code) {
  if (code == ERROR_NOT_FOUND) return Error{ErrorKind::NoEntry, ""};
  if (code == ERROR_NO_SUCH_LOGON_SESSION) return Error{ErrorKind::NoStorageAccess, windows_error_text(code)};
  return Error{ErrorKind::PlatformFailure, windows_error_text(code)};
}

}  // namespace

// Validates the password first, then stores one generic credential under target_name() whose blob
// holds the password's UTF-16 bytes. With flag 0, CredWriteW creates that credential or replaces
// the one already stored under the same target.
std::optional<Error> Entry::set_password(std::string_view password) const {
  if (auto e = check_password(password)) return e;
  std::wstring target = widen(target_name());
  std::wstring user = widen(user_);
  std::wstring alias;
  std::wstring comment = CREDENTIAL_COMMENT;
  std::wstring secret = widen(password);
  // The blob is the UTF-16 code units in little-endian order, which is the memory order here.
  std::vector<BYTE> blob(secret.size() * sizeof(wchar_t));
  if (!blob.empty()) std::memcpy(blob.data(), secret.data(), blob.size());
  // The wide copy is wiped as soon as its bytes are in the blob, so only the blob holds the secret
  // during the write.
  wipe(secret.data(), secret.size() * sizeof(wchar_t));

  CREDENTIALW credential{};
  credential.Flags = 0;
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.Comment = comment.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  credential.AttributeCount = 0;
  credential.Attributes = nullptr;
  credential.TargetAlias = alias.data();
  credential.UserName = user.data();
  const BOOL ok = CredWriteW(&credential, 0);
  // The error code is read right after CredWriteW and before wipe, so no later call can overwrite
  // it.
  const DWORD code = ok ? 0 : GetLastError();
  wipe(blob.data(), blob.size());
  if (!ok) return from_code(code);
  return std::nullopt;
}

// Reads the credential, checks that the blob holds whole UTF-16 code units and converts it
// strictly to UTF-8 into `out`. `out` changes only on success. The wide copy and the blob that
// CredReadW allocated are both wiped before CredFree, on success and on failure alike.
std::optional<Error> Entry::get_password(Secret& out) const {
  std::wstring target = widen(target_name());
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) return from_code(GetLastError());
  const DWORD size = credential->CredentialBlobSize;
  std::optional<Error> failure;
  // Each UTF-16 code unit is 2 bytes, so a blob of 7 bytes, for example, cannot have come from
  // set_password.
  if (size % 2 != 0) {
    failure = Error{ErrorKind::BadEncoding, "the stored password has an odd number of bytes"};
  } else {
    const int units = static_cast<int>(size / 2);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (units > 0) std::memcpy(wide.data(), credential->CredentialBlob, size);
    // WC_ERR_INVALID_CHARS makes the conversion return 0 on an unpaired surrogate instead of
    // substituting a character. Empty blobs skip the call, since 0 would then look like a failure.
    // For example, "pé" is stored as 4 bytes, which is 2 units, and gives n = 3 UTF-8 bytes.
    const int n = units == 0 ? 0
                             : WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), units, nullptr, 0,
                                                   nullptr, nullptr);
    if (units > 0 && n == 0) {
      failure = Error{ErrorKind::BadEncoding, "the stored password is not valid UTF-16"};
    } else {
      std::string utf8(static_cast<std::size_t>(n), '\0');
      if (n > 0)
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), units, utf8.data(), n, nullptr, nullptr);
      out = Secret(std::move(utf8));
    }
    wipe(wide.data(), wide.size() * sizeof(wchar_t));
  }
  if (size > 0) wipe(credential->CredentialBlob, size);
  CredFree(credential);
  return failure;
}

}  // namespace lark::credentials
