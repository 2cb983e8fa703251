#pragma once
// SMTP client: one connection per send, TLS from the first byte or a required STARTTLS upgrade,
// the server's certificate verified against the system trust store and the host name,
// AUTH PLAIN or LOGIN, then MAIL FROM, RCPT TO and DATA.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "larkspan/smtp/message.hpp"

namespace lark::smtp {

enum class Security {
  ImplicitTls,       // TLS from the first byte (port 465)
  StartTlsRequired,  // plain connection that must be upgraded with STARTTLS
};

struct TransportOptions {
  std::string host;  // also the TLS server name
  std::uint16_t port = 0;
  Security security = Security::StartTlsRequired;
  std::string username;
  // The TCP connect to each address, the TLS handshake, each reply as a whole from the end of its
  // command (bytes trickled one at a time do not restart it), and each write's progress.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  // The reply to the message's end, from when the message has left the machine (RFC 5321
  // 4.5.3.2.6): on a slow link the kernel takes the whole message at once, and while the socket's
  // unsent bytes keep going down the upload is progressing, under `timeout` like any write.
  std::chrono::milliseconds final_reply_timeout = std::chrono::minutes(10);
  // The reply to QUIT: the outcome is known by then, so the user is not held for long.
  std::chrono::milliseconds quit_timeout = std::chrono::seconds(5);
  std::string hello_name;  // empty: local_hello_name()
};

struct TransportError {
  enum class Kind {
    Transient,   // 4xx reply
    Permanent,   // 5xx reply
    Response,    // malformed or oversized reply
    Client,      // refused by the client itself
    Connection,  // TCP connection failed
    Network,     // read or write failed on an open connection
    Tls,         // TLS set-up or handshake failed
  };
  Kind kind;
  int code = 0;       // the reply code for Transient and Permanent
  std::string cause;  // the server's reply text, or the cause's text
};

// The name the client greets the server with: the machine's DNS host name, or "[127.0.0.1]"
// when it cannot be read or is not valid text.
std::string local_hello_name();

// Checks that the shared TLS settings could be made (they are made once per process and
// reused by every connection).
std::optional<TransportError> tls_ready();

// Sends one formatted message. Blocks until the exchange has ended; there is no cap on a send that
// keeps progressing. Once the server has accepted the message the send has succeeded, whatever
// QUIT then gets. The connection is closed before returning (with QUIT unless the connection
// itself failed). Nothing is retried.
std::optional<TransportError> send_message(const TransportOptions& options, std::string_view password,
                                           const Envelope& envelope, std::string_view data);

}  // namespace lark::smtp
