// Start-up: the context thread and the failures that end the process with status 101.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "larkspan/config/app_config.hpp"
#include "plugins.hpp"
#include "startup.hpp"

using namespace lark;

TEST(Startup, ContextIsBuiltOnANamedThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  char name[32] = {};
  bool on_main = true;
  const pthread_t main_thread = pthread_self();
  auto ctx = app::build_context_on_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    on_main = pthread_equal(pthread_self(), main_thread);
    return app::run_context_builder({});
  });
  EXPECT_FALSE(on_main);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STRNE(name, "");
  EXPECT_EQ(ctx.identity.product_name, "Larkspan");
}

TEST(StartupDeathTest, AFailingContextBuildEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      app::build_context_on_thread([]() -> shell::ApplicationContext { throw std::runtime_error("bad constant"); }),
      testing::ExitedWithCode(101), "the generated context panicked during its creation: bad constant");
}

TEST(Startup, PluginsAreRegisteredInOrder) {
  auto plugins = app::registered_plugins();
  std::vector<std::string> names;
  for (auto& p : plugins) names.emplace_back(p->name());
  EXPECT_EQ(names, (std::vector<std::string>{"opener", "sql", "dialog", "fs"}));
}

TEST(Startup, WithoutADisplayTheAppSaysSoAndExitsWith101) {
  const std::string cmd =
      std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + LARKSPAN_BINARY + " --ignored-argument 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(out.find("cannot open a display"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}
