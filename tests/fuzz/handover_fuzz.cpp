// The bytes either side of the handover sends: the later start's request, read by the running
// copy in pieces as they arrive, and the running copy's answer, read by the start a byte at a time.
// Input: the first byte's top bit picks the side (set: the answer), its low four bits give the
// request's piece size (1-16); the rest is what the peer sent.
// Checks: nothing crashes; the request reader says Present exactly for the one request, More
// exactly for a proper beginning of it, and Refuse for everything else, however the bytes are cut;
// the answer reader says Presented or Closing exactly at the end of either answer, More before it,
// and Refuse from the first byte that departs from both, for good.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "larkspan/shell/instance.hpp"

using lark::shell::instance::AnswerReader;
using lark::shell::instance::CLOSING_ANSWER;
using lark::shell::instance::PRESENT_ANSWER;
using lark::shell::instance::PRESENT_REQUEST;
using lark::shell::instance::RequestReader;

namespace {

bool begins(std::string_view whole, std::string_view part) {
  return part.size() <= whole.size() && whole.substr(0, part.size()) == part;
}

void request(std::string_view sent, std::size_t piece) {
  RequestReader reader;
  RequestReader::Verdict verdict = RequestReader::Verdict::More;
  for (std::size_t at = 0; at < sent.size(); at += piece) verdict = reader.feed(sent.substr(at, piece));
  RequestReader::Verdict expected = RequestReader::Verdict::Refuse;
  if (sent == PRESENT_REQUEST) {
    expected = RequestReader::Verdict::Present;
  } else if (sent.size() < PRESENT_REQUEST.size() && begins(PRESENT_REQUEST, sent)) {
    expected = RequestReader::Verdict::More;
  }
  if (verdict != expected) std::abort();
  // Once decided, more bytes never change a refusal.
  if (verdict == RequestReader::Verdict::Refuse && reader.feed("present\n") != RequestReader::Verdict::Refuse)
    std::abort();
}

void answer(std::string_view sent) {
  AnswerReader reader;
  for (std::size_t n = 1; n <= sent.size(); ++n) {
    const std::string_view so_far = sent.substr(0, n);
    const AnswerReader::Verdict verdict = reader.feed(sent[n - 1]);
    AnswerReader::Verdict expected = AnswerReader::Verdict::Refuse;
    if (so_far == PRESENT_ANSWER) {
      expected = AnswerReader::Verdict::Presented;
    } else if (so_far == CLOSING_ANSWER) {
      expected = AnswerReader::Verdict::Closing;
    } else if (begins(PRESENT_ANSWER, so_far) || begins(CLOSING_ANSWER, so_far)) {
      expected = AnswerReader::Verdict::More;
    }
    if (verdict != expected) std::abort();
    if (verdict == AnswerReader::Verdict::More) continue;
    // The start reads no further; a refusal stays whatever follows.
    if (verdict == AnswerReader::Verdict::Refuse && reader.feed('\n') != AnswerReader::Verdict::Refuse) std::abort();
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view sent(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 0x80) {
    answer(sent);
  } else {
    request(sent, 1 + data[0] % 16);
  }
  return 0;
}
