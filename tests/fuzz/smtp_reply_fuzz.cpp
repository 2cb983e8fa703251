// The SMTP client reading what a server says: the greeting, the EHLO reply and its
// capabilities, the answer to STARTTLS, and a TLS handshake with whatever follows. The input is
// everything a server on 127.0.0.1 sends before it closes the connection.
// Checks: nothing crashes; every exchange ends with an error (no server here can offer TLS).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "larkspan/smtp/client.hpp"

namespace {

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      std::abort();
    }
    port = ntohs(a.sin_port);
  }
};

// One connection: send the script, stop sending, and read what the client says until it closes.
void serve(int listener, std::string_view script) {
  const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  for (std::size_t sent = 0; sent < script.size();) {
    const ssize_t n = ::send(c, script.data() + sent, script.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(c, SHUT_WR);
  char buf[4096];
  while (::recv(c, buf, sizeof buf, 0) > 0) {
  }
  ::close(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Listener listener;
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::thread server(serve, listener.fd, script);

  lark::smtp::TransportOptions options;
  options.host = "127.0.0.1";
  options.port = listener.port;
  options.security = lark::smtp::Security::StartTlsRequired;
  options.username = "crew@example.com";
  options.timeout = std::chrono::seconds(5);
  options.hello_name = "fuzz.example.com";
  const lark::smtp::Envelope envelope{"crew@example.com", {"client@example.com"}};
  const auto error = lark::smtp::send_message(options, "password", envelope, "Subject: x\r\n\r\nbody\r\n");
  server.join();
  if (!error) std::abort();
  return 0;
}
