// silent-keyring: a secret service on the session bus that answers no call, for the window
// tests. Prints "ready" once it owns the name and "call MEMBER" for each call that comes; when
// its standard input ends it answers every held and later call as D-Bus does a call that got no
// reply. Ends on SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

#include "silent_keyring.hpp"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    lark::test::SilentSecretService keyring([](const char* member) {
      std::printf("call %s\n", member ? member : "");
      std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    std::thread([&keyring] {
      char buffer[256];
      while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      keyring.release();
    }).detach();
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "silent-keyring: %s\n", e.what());
    return 1;
  }
  return 0;
}
