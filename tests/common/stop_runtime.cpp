// Stops the task runtime once every test has run, as the app does when it exits, so that its
// threads end and release what they hold (OpenSSL's per-thread state among it); a leak check
// at exit then sees only real leaks.
#include <gtest/gtest.h>

#include "larkspan/runtime/runtime.hpp"

namespace {

class StopRuntime : public ::testing::Environment {
 public:
  void TearDown() override { lark::runtime::shutdown(); }
};

[[maybe_unused]] const auto* const stop_runtime = ::testing::AddGlobalTestEnvironment(new StopRuntime);

}  // namespace
