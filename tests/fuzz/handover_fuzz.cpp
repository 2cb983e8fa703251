// The bytes a later start sends to the running copy, read in pieces as they arrive.
// Input: the first byte gives the piece size (1-16), the rest is what the peer sent.
// Checks: nothing crashes; the reader says Present exactly for the one request, More exactly for
// a proper beginning of it, and Refuse for everything else, however the bytes are cut.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "larkspan/shell/instance.hpp"

using lark::shell::instance::PRESENT_REQUEST;
using lark::shell::instance::RequestReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view sent(reinterpret_cast<const char*>(data + 1), size - 1);
  RequestReader reader;
  RequestReader::Verdict verdict = RequestReader::Verdict::More;
  for (std::size_t at = 0; at < sent.size(); at += piece) verdict = reader.feed(sent.substr(at, piece));
  RequestReader::Verdict expected = RequestReader::Verdict::Refuse;
  if (sent == PRESENT_REQUEST) {
    expected = RequestReader::Verdict::Present;
  } else if (sent.size() < PRESENT_REQUEST.size() && PRESENT_REQUEST.substr(0, sent.size()) == sent) {
    expected = RequestReader::Verdict::More;
  }
  if (verdict != expected) std::abort();
  // Once decided, more bytes never change a refusal.
  if (verdict == RequestReader::Verdict::Refuse && reader.feed("present\n") != RequestReader::Verdict::Refuse)
    std::abort();
  return 0;
}
