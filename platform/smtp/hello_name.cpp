// The greeting name for EHLO.
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace lark::smtp {

std::string local_hello_name() {
  // Returned whenever the host name cannot be read, converted or accepted.
  std::string fallback = "[127.0.0.1]";
#if defined(_WIN32)
  DWORD size = 0;
  // Called first with no buffer to learn the needed length, which includes the terminator; a zero
  // length means the call failed.
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  if (size == 0) return fallback;
  std::wstring wide(size, L'\0');
  // On success size becomes the length without the terminator, which resize then trims to.
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, wide.data(), &size)) return fallback;
  wide.resize(size);
  // WC_ERR_INVALID_CHARS makes invalid UTF-16 fail the conversion, giving the fallback rather than
  // replaced characters.
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  if (n <= 0) return fallback;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
#else
  char buf[256] = {};
  // The buffer is zeroed and one byte short is passed, so the name stays terminated even if
  // truncated.
  if (gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return fallback;
  std::string name(buf);
  // A greeting name is a domain: refuse anything that is not plain host-name text.
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return fallback;
  }
  return name;
#endif
}

}  // namespace lark::smtp
