#include "larkspan/smtp/client.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <memory>
#include <vector>

#include "larkspan/smtp/base64.hpp"

namespace lark::smtp {
namespace {

using Kind = TransportError::Kind;
using tcp = asio::ip::tcp;

constexpr std::size_t MAX_LINE = 1000;
constexpr std::size_t MAX_REPLY = 100000;
constexpr std::size_t WRITE_CHUNK = 64 * 1024;

// The TLS settings every connection shares. Loading the system trust store is slow, so it
// happens once.
struct SharedTls {
  std::unique_ptr<asio::ssl::context> context;
  std::optional<TransportError> error;
};

SharedTls make_shared_tls() {
  SharedTls t;
  try {
    auto ctx = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    if (SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION) != 1) {
      t.error = TransportError{Kind::Tls, 0, "cannot require TLS 1.2"};
      return t;
    }
    asio::error_code ec;
    ctx->set_default_verify_paths(ec);
    if (ec) {
      t.error = TransportError{Kind::Tls, 0, ec.message()};
      return t;
    }
    ctx->set_verify_mode(asio::ssl::verify_peer);
    t.context = std::move(ctx);
  } catch (const std::exception& e) {
    t.error = TransportError{Kind::Tls, 0, e.what()};
  }
  return t;
}

SharedTls& shared_tls() {
  static SharedTls tls = make_shared_tls();
  return tls;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, after the code and separator
  std::string text() const {
    std::string t;
    for (const auto& l : lines) t += l;
    return t;
  }
  bool positive() const { return code >= 200 && code < 400; }
};

struct Capabilities {
  bool starttls = false;
  bool smtputf8 = false;
  bool eightbitmime = false;
  bool plain = false;
  bool login = false;
};

Capabilities read_capabilities(const Reply& r) {
  Capabilities caps;
  for (std::size_t i = 1; i < r.lines.size(); ++i) {
    std::string line = upper(r.lines[i]);
    std::vector<std::string> words;
    std::size_t p = 0;
    while (p < line.size()) {
      auto q = line.find_first_of(" =", p);
      if (q == std::string::npos) q = line.size();
      if (q > p) words.push_back(line.substr(p, q - p));
      p = q + 1;
    }
    if (words.empty()) continue;
    if (words[0] == "STARTTLS") caps.starttls = true;
    else if (words[0] == "SMTPUTF8") caps.smtputf8 = true;
    else if (words[0] == "8BITMIME") caps.eightbitmime = true;
    else if (words[0] == "AUTH") {
      for (std::size_t k = 1; k < words.size(); ++k) {
        if (words[k] == "PLAIN") caps.plain = true;
        if (words[k] == "LOGIN") caps.login = true;
      }
    }
  }
  return caps;
}

class Session {
 public:
  Session(const TransportOptions& options)
      : options_(options), end_(std::chrono::steady_clock::now() + options.overall_timeout) {}

  ~Session() {
    asio::error_code ignore;
    socket_.close(ignore);
  }

  std::optional<TransportError> connect() {
    tcp::resolver resolver(io_);
    std::optional<asio::error_code> resolved;
    tcp::resolver::results_type results;
    resolver.async_resolve(options_.host, std::to_string(options_.port),
                           [&](const asio::error_code& ec, tcp::resolver::results_type r) {
                             resolved = ec;
                             results = std::move(r);
                           });
    if (!run_until([&] { return resolved.has_value(); }, [&] { resolver.cancel(); })) {
      return TransportError{Kind::Connection, 0, asio::error_code(asio::error::timed_out).message()};
    }
    if (*resolved) return TransportError{Kind::Connection, 0, resolved->message()};
    if (results.empty()) return TransportError{Kind::Connection, 0, "could not resolve to any address"};
    asio::error_code last;
    for (const auto& entry : results) {
      if (std::chrono::steady_clock::now() >= end_) {
        last = asio::error::timed_out;
        break;
      }
      asio::error_code ignore;
      socket_.close(ignore);
      std::optional<asio::error_code> done;
      socket_.async_connect(entry.endpoint(), [&](const asio::error_code& ec) { done = ec; });
      if (!run_until([&] { return done.has_value(); }, [&] { socket_.close(ignore); })) {
        last = asio::error::timed_out;
        continue;
      }
      if (!*done) return std::nullopt;
      last = *done;
    }
    return TransportError{Kind::Connection, 0, last.message()};
  }

  std::optional<TransportError> start_tls() {
    auto& shared = shared_tls();
    if (shared.error) return shared.error;
    tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *shared.context);
    SSL* ssl = tls_->native_handle();
    asio::error_code addr_ec;
    asio::ip::make_address(options_.host, addr_ec);
    if (!addr_ec) {
      // An address is checked against the certificate's IP entries; it is never sent as SNI.
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), options_.host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, options_.host.c_str());
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      SSL_set1_host(ssl, options_.host.c_str());
    }
    std::optional<asio::error_code> done;
    tls_->async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& ec) { done = ec; });
    if (!run_until([&] { return done.has_value(); }, [&] { close_socket(); })) {
      broken_ = true;
      return TransportError{Kind::Tls, 0, asio::error_code(asio::error::timed_out).message()};
    }
    if (*done) {
      broken_ = true;
      std::string cause = done->message();
      const long verify = SSL_get_verify_result(ssl);
      if (verify != X509_V_OK) cause += ": " + std::string(X509_verify_cert_error_string(verify));
      return TransportError{Kind::Tls, 0, cause};
    }
    return std::nullopt;
  }

  std::optional<TransportError> write(std::string_view data) {
    std::size_t offset = 0;
    while (offset < data.size()) {
      const auto n = std::min(WRITE_CHUNK, data.size() - offset);
      std::optional<asio::error_code> done;
      auto handler = [&](const asio::error_code& ec, std::size_t) { done = ec; };
      const auto buffer = asio::buffer(data.data() + offset, n);
      if (tls_) asio::async_write(*tls_, buffer, handler);
      else asio::async_write(socket_, buffer, handler);
      if (!run_until([&] { return done.has_value(); }, [&] { close_socket(); })) {
        broken_ = true;
        return TransportError{Kind::Network, 0, asio::error_code(asio::error::timed_out).message()};
      }
      if (*done) {
        broken_ = true;
        return TransportError{Kind::Network, 0, done->message()};
      }
      offset += n;
    }
    return std::nullopt;
  }

  std::optional<TransportError> command(std::string_view line, Reply& reply) {
    if (auto e = write(line)) return e;
    return read_reply(reply);
  }

  // Reads one reply; 4xx and 5xx replies are errors.
  std::optional<TransportError> expect(Reply& reply) {
    if (auto e = read_reply(reply)) return e;
    return check(reply);
  }

  std::optional<TransportError> command_expect(std::string_view line, Reply& reply) {
    if (auto e = write(line)) return e;
    return expect(reply);
  }

  static std::optional<TransportError> check(const Reply& reply) {
    if (reply.positive()) return std::nullopt;
    return TransportError{reply.code < 500 ? Kind::Transient : Kind::Permanent, reply.code, reply.text()};
  }

  std::optional<TransportError> read_reply(Reply& reply) {
    reply = Reply{};
    std::size_t total = 0;
    for (;;) {
      std::string line;
      if (auto e = read_line(line)) return e;
      total += line.size() + 2;
      if (total > MAX_REPLY) return response_error("SMTP response too large");
      const bool digits = line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9' &&
                          line[2] >= '0' && line[2] <= '9';
      if (!digits || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return response_error("incomplete response");
      const int code = std::stoi(line.substr(0, 3));
      if (reply.code != 0 && code != reply.code) return response_error("incomplete response");
      reply.code = code;
      reply.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
      if (line.size() == 3 || line[3] == ' ') return std::nullopt;
    }
  }

  void quit() {
    if (broken_) return;
    Reply ignore;
    if (write("QUIT\r\n")) return;
    read_reply(ignore);
  }

  void mark_broken() { broken_ = true; }
  bool has_buffered_input() const { return !input_.empty(); }

 private:
  std::optional<TransportError> response_error(const char* cause) {
    broken_ = true;
    return TransportError{Kind::Response, 0, cause};
  }

  std::optional<TransportError> read_line(std::string& line) {
    for (;;) {
      const auto nl = input_.find('\n');
      if (nl != std::string::npos) {
        if (nl + 1 > MAX_LINE) return response_error("SMTP response line too long");
        line = input_.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        input_.erase(0, nl + 1);
        return std::nullopt;
      }
      if (input_.size() > MAX_LINE) return response_error("SMTP response line too long");
      char buf[4096];
      std::optional<asio::error_code> done;
      std::size_t got = 0;
      auto handler = [&](const asio::error_code& ec, std::size_t n) {
        done = ec;
        got = n;
      };
      if (tls_) tls_->async_read_some(asio::buffer(buf), handler);
      else socket_.async_read_some(asio::buffer(buf), handler);
      if (!run_until([&] { return done.has_value(); }, [&] { close_socket(); })) {
        broken_ = true;
        return TransportError{Kind::Network, 0, asio::error_code(asio::error::timed_out).message()};
      }
      input_.append(buf, got);
      if (*done) {
        if (*done == asio::error::eof || *done == asio::ssl::error::stream_truncated) {
          if (input_.find('\n') != std::string::npos) continue;
          return response_error("incomplete response");
        }
        broken_ = true;
        return TransportError{Kind::Network, 0, done->message()};
      }
    }
  }

  void close_socket() {
    asio::error_code ignore;
    socket_.close(ignore);
  }

  // Runs the event loop until `done` holds or the time-out passes (the operation's own, or what is
  // left of the whole exchange's); on time-out `cancel` runs and the aborted operation is drained.
  // Gives false on time-out.
  template <class Done, class Cancel>
  bool run_until(Done done, Cancel cancel) {
    io_.restart();
    const auto deadline = std::min(std::chrono::steady_clock::now() + options_.timeout, end_);
    while (!done()) {
      // Zero handlers run: the deadline has passed (or, never expected, the loop has no work).
      if (io_.run_one_until(deadline) == 0 && !done()) {
        cancel();
        io_.restart();
        io_.run();
        return false;
      }
    }
    return true;
  }

  const TransportOptions& options_;
  const std::chrono::steady_clock::time_point end_;
  asio::io_context io_;
  tcp::socket socket_{io_};
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls_;
  std::string input_;
  bool broken_ = false;
};

std::string dot_stuff(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 64 + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (line_start && data[i] == '.') out += '.';
    out += data[i];
    line_start = data[i] == '\n' && i > 0 && data[i - 1] == '\r';
  }
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  out += ".\r\n";
  return out;
}

// A string that holds a secret; wiped on release.
struct Wiped {
  std::string s;
  Wiped() = default;
  // A moved-from string is still valid: a short secret's bytes stay in its inline buffer, so it is wiped too.
  // NOLINTNEXTLINE(bugprone-use-after-move)
  explicit Wiped(std::string v) : s(std::move(v)) { OPENSSL_cleanse(v.data(), v.capacity()); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { OPENSSL_cleanse(s.data(), s.capacity()); }
};

std::optional<TransportError> authenticate(Session& session, const Capabilities& caps, const std::string& user,
                                           std::string_view password) {
  Reply reply;
  if (caps.plain) {
    Wiped raw;
    raw.s.reserve(user.size() + password.size() + 2);
    raw.s += '\0';
    raw.s += user;
    raw.s += '\0';
    raw.s.append(password.data(), password.size());
    Wiped line{"AUTH PLAIN "};
    Wiped encoded{base64_encode(raw.s)};
    line.s.reserve(line.s.size() + encoded.s.size() + 2);
    line.s += encoded.s;
    line.s += "\r\n";
    if (auto e = session.command(line.s, reply)) return e;
    int challenges = 0;
    while (reply.code == 334) {
      if (++challenges > 1) break;
      Wiped again{encoded.s};
      again.s += "\r\n";
      if (auto e = session.command(again.s, reply)) return e;
    }
  } else if (caps.login) {
    if (auto e = session.command("AUTH LOGIN\r\n", reply)) return e;
    int challenges = 0;
    while (reply.code == 334 && challenges < 2) {
      Wiped answer{base64_encode(challenges == 0 ? std::string_view(user) : password)};
      answer.s.reserve(answer.s.size() + 2);
      answer.s += "\r\n";
      ++challenges;
      if (auto e = session.command(answer.s, reply)) return e;
    }
  } else {
    return TransportError{Kind::Client, 0, "No compatible authentication mechanism was found"};
  }
  if (reply.code == 334) {
    // The server keeps asking: end the exchange so that the connection stays usable for QUIT.
    Reply ignore;
    if (auto e = session.command("*\r\n", ignore)) return e;
    return TransportError{Kind::Response, 0, "Unexpected number of challenges"};
  }
  return Session::check(reply);
}

std::optional<TransportError> exchange(Session& session, const TransportOptions& options, std::string_view password,
                                       const Envelope& envelope, std::string_view data) {
  if (auto e = session.connect()) {
    session.mark_broken();
    return e;
  }
  if (options.security == Security::ImplicitTls) {
    if (auto e = session.start_tls()) return e;
  }
  Reply reply;
  if (auto e = session.expect(reply)) return e;
  const std::string hello = "EHLO " + (options.hello_name.empty() ? local_hello_name() : options.hello_name) + "\r\n";
  if (auto e = session.command_expect(hello, reply)) return e;
  Capabilities caps = read_capabilities(reply);
  if (options.security == Security::StartTlsRequired) {
    if (!caps.starttls) return TransportError{Kind::Client, 0, "STARTTLS is not supported on this server"};
    if (auto e = session.command_expect("STARTTLS\r\n", reply)) return e;
    // Anything the server sent after its answer and before the handshake could be taken for a
    // protected reply later on: refuse it.
    if (session.has_buffered_input()) {
      session.mark_broken();
      return TransportError{Kind::Tls, 0, "the server sent data before the TLS handshake"};
    }
    if (auto e = session.start_tls()) return e;
    if (auto e = session.command_expect(hello, reply)) return e;
    caps = read_capabilities(reply);
  }
  if (auto e = authenticate(session, caps, options.username, password)) return e;

  bool envelope_ascii = is_ascii(envelope.from);
  for (const auto& to : envelope.to) envelope_ascii = envelope_ascii && is_ascii(to);
  if (!envelope_ascii && !caps.smtputf8) {
    return TransportError{Kind::Client, 0, "Envelope contains non-ascii chars but server does not support SMTPUTF8"};
  }
  const bool data_ascii = is_ascii(data);
  if (!data_ascii && !caps.eightbitmime) {
    return TransportError{Kind::Client, 0, "Message contains non-ascii chars but server does not support 8BITMIME"};
  }
  std::string mail = "MAIL FROM:<" + envelope.from + ">";
  if (!data_ascii) mail += " BODY=8BITMIME";
  if (!envelope_ascii) mail += " SMTPUTF8";
  if (auto e = session.command_expect(mail + "\r\n", reply)) return e;
  for (const auto& to : envelope.to) {
    if (auto e = session.command_expect("RCPT TO:<" + to + ">\r\n", reply)) return e;
  }
  if (auto e = session.command_expect("DATA\r\n", reply)) return e;
  if (auto e = session.write(dot_stuff(data))) return e;
  return session.expect(reply);
}

}  // namespace

std::optional<TransportError> tls_ready() { return shared_tls().error; }

std::optional<TransportError> send_message(const TransportOptions& options, std::string_view password,
                                           const Envelope& envelope, std::string_view data) {
  try {
    Session session(options);
    auto result = exchange(session, options, password, envelope, data);
    session.quit();
    return result;
  } catch (const std::exception& e) {
    return TransportError{Kind::Network, 0, e.what()};
  }
}

}  // namespace lark::smtp
