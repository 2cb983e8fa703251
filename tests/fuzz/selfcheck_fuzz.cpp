// A target that misbehaves on purpose, by its input: the fuzz runs must fail on a crash, a leak
// and a hang, and the tests that run this target expect exactly that.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool is(const std::uint8_t* data, std::size_t size, const char* word) {
  return size == std::strlen(word) && std::memcmp(data, word, size) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (is(data, size, "crash")) std::abort();
  if (is(data, size, "leak")) *static_cast<volatile char*>(std::malloc(64)) = 1;  // never freed
  if (is(data, size, "hang")) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 0;
}
