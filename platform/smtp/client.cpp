/*
 * Sends one message over SMTP with Asio, blocking on a private io_context that each Session owns.
 * send_message builds a Session, runs exchange (connect, optional implicit TLS, greeting, EHLO,
 * STARTTLS with a second EHLO, authentication, then MAIL, RCPT and DATA) and then calls quit,
 * which does nothing once broken_ is set. Every socket operation is started asynchronously and
 * driven by run_until against a Wait deadline, so each step has its own limit, and a timed-out
 * operation is cancelled and drained before its handler's stack state goes away. Replies are
 * parsed line by line from the input_ buffer, and all TLS connections share one process-wide
 * context.
 */
#include "larkspan/smtp/client.hpp"

#include <linux/sockios.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "larkspan/smtp/base64.hpp"

namespace lark::smtp {
namespace {

using Kind = TransportError::Kind;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// A reply line may hold at most this many bytes including its LF; read_line also gives up when
// this many bytes are buffered without any LF.
constexpr std::size_t MAX_LINE = 1000;
// Cap on one whole reply, counting each line's text plus two bytes for its line end; a long EHLO
// list or multi-line error past this becomes a Response error.
constexpr std::size_t MAX_REPLY = 100000;

// Until when an operation may wait. A write, and the reply to the message's end while the message
// is still leaving the machine, also count each drop of the socket's unsent bytes as progress: the
// kernel takes a large message at once and wakes a writer only once a third of its buffer is free.
struct Wait {
  Clock::time_point deadline;
  bool watch_unsent = false;
  bool final_reply = false;  // once nothing is left unsent, the final reply's own limit starts
  // Starts at the largest int so the first SIOCOUTQ reading always counts as a drop and pushes the
  // deadline out.
  int unsent = std::numeric_limits<int>::max();
};

// The plain form: a deadline only, with no watching of unsent bytes.
Wait wait_for(std::chrono::milliseconds limit) { return Wait{Clock::now() + limit}; }

// The TLS settings every connection shares. Loading the system trust store is slow, so it
// happens once.
struct SharedTls {
  std::unique_ptr<asio::ssl::context> context;
  std::optional<TransportError> error;
};

// Builds the client context, requiring TLS 1.2 or later, loading the default verify paths and
// requiring peer verification; any failure leaves context null and sets error, which later
// start_tls calls and tls_ready return.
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
  // A function-local static is initialised once, on first use, even across threads, so a failed
  // set-up is never retried in this process.
  static SharedTls tls = make_shared_tls();
  return tls;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Only ASCII letters change; bytes at 0x80 and above stay as they are.
std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, after the code and separator
  // Joins the lines with no separator, for an error's cause text.
  std::string text() const {
    std::string t;
    for (const auto& l : lines) t += l;
    return t;
  }
  // Both 2xx and 3xx count as success, so intermediate replies such as 354 to DATA and 334
  // challenges pass.
  bool positive() const { return code >= 200 && code < 400; }
};

struct Capabilities {
  bool size = false;  // RFC 1870
  bool starttls = false;
  bool smtputf8 = false;
  bool eightbitmime = false;
  bool plain = false;
  bool login = false;
};

Capabilities read_capabilities(const Reply& r) {
  Capabilities caps;
  // Starts at 1 because the first line of an EHLO reply is the server's greeting, not a keyword.
  for (std::size_t i = 1; i < r.lines.size(); ++i) {
    std::string line = upper(r.lines[i]);
    std::vector<std::string> words;
    std::size_t p = 0;
    while (p < line.size()) {
      // Splits on spaces and on '=', so both "AUTH PLAIN LOGIN" and "AUTH=PLAIN LOGIN" give the
      // words AUTH, PLAIN, LOGIN; runs of separators give no empty words.
      auto q = line.find_first_of(" =", p);
      if (q == std::string::npos) q = line.size();
      if (q > p) words.push_back(line.substr(p, q - p));
      p = q + 1;
    }
    if (words.empty()) continue;
    if (words[0] == "STARTTLS") caps.starttls = true;
    else if (words[0] == "SIZE") caps.size = true;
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
  // Only a reference is kept: the options must outlive the session, as they do in send_message.
  explicit Session(const TransportOptions& options) : options_(options) {}

  ~Session() {
    asio::error_code ignore;
    // Closes the socket even when QUIT was skipped; errors are ignored since nothing can be
    // reported from a destructor.
    socket_.close(ignore);
  }

  std::optional<TransportError> connect() {
    tcp::resolver resolver(io_);
    std::optional<asio::error_code> resolved;
    tcp::resolver::results_type results;
    // Resolution is asynchronous so that it too runs under the time limit; the handler stores into
    // locals that run_until keeps alive until it has run.
    resolver.async_resolve(options_.host, std::to_string(options_.port),
                           [&](const asio::error_code& ec, tcp::resolver::results_type r) {
                             resolved = ec;
                             results = std::move(r);
                           });
    auto resolving = wait_for(options_.timeout);
    // On time-out the resolve is cancelled and the cause is the standard timed-out message.
    if (!run_until([&] { return resolved.has_value(); }, [&] { resolver.cancel(); }, resolving)) {
      return TransportError{Kind::Connection, 0, asio::error_code(asio::error::timed_out).message()};
    }
    if (*resolved) return TransportError{Kind::Connection, 0, resolved->message()};
    if (results.empty()) return TransportError{Kind::Connection, 0, "could not resolve to any address"};
    asio::error_code last;
    // Each resolved address gets its own full timeout; the first that connects wins, and otherwise
    // the error of the last attempt is reported.
    for (const auto& entry : results) {
      asio::error_code ignore;
      // A failed or timed-out attempt can leave the socket open, so it is closed before each new
      // try.
      socket_.close(ignore);
      std::optional<asio::error_code> done;
      socket_.async_connect(entry.endpoint(), [&](const asio::error_code& ec) { done = ec; });
      auto connecting = wait_for(options_.timeout);
      // Cancelling here means closing the socket, which completes the pending connect with an
      // abort that run_until then drains.
      if (!run_until([&] { return done.has_value(); }, [&] { socket_.close(ignore); }, connecting)) {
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
    // The TLS stream wraps socket_ by reference; once tls_ is set, write and read_line go through
    // it instead of the raw socket.
    tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *shared.context);
    SSL* ssl = tls_->native_handle();
    asio::error_code addr_ec;
    // Decides whether host is a literal IP address or a name.
    asio::ip::make_address(options_.host, addr_ec);
    if (!addr_ec) {
      // An address is checked against the certificate's IP entries; it is never sent as SNI.
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), options_.host.c_str());
    } else {
      // A name is sent as SNI and set as the name the certificate must match, with a wildcard
      // accepted only as a whole left-most label.
      SSL_set_tlsext_host_name(ssl, options_.host.c_str());
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      SSL_set1_host(ssl, options_.host.c_str());
    }
    std::optional<asio::error_code> done;
    tls_->async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& ec) { done = ec; });
    auto shaking = wait_for(options_.timeout);
    // A handshake that times out or fails leaves the stream unusable, so broken_ makes quit skip
    // QUIT.
    if (!run_until([&] { return done.has_value(); }, [&] { close_socket(); }, shaking)) {
      broken_ = true;
      return TransportError{Kind::Tls, 0, asio::error_code(asio::error::timed_out).message()};
    }
    if (*done) {
      broken_ = true;
      std::string cause = done->message();
      // The asio error alone often says only that the handshake failed; OpenSSL's verify result
      // adds which certificate check did not pass.
      const long verify = SSL_get_verify_result(ssl);
      if (verify != X509_V_OK) cause += ": " + std::string(X509_verify_cert_error_string(verify));
      return TransportError{Kind::Tls, 0, cause};
    }
    return std::nullopt;
  }

  // Each piece the connection takes must come within `progress` of the one before.
  std::optional<TransportError> write(std::string_view data, std::chrono::milliseconds progress) {
    std::size_t offset = 0;
    // async_write_some may take only part of the data, so the loop sends the rest; each part gets
    // a fresh `progress` limit.
    while (offset < data.size()) {
      std::optional<asio::error_code> done;
      std::size_t taken = 0;
      auto handler = [&](const asio::error_code& ec, std::size_t n) {
        done = ec;
        taken = n;
      };
      const auto buffer = asio::buffer(data.data() + offset, data.size() - offset);
      if (tls_) tls_->async_write_some(buffer, handler);
      else socket_.async_write_some(buffer, handler);
      auto writing = wait_for(progress);
      // Set for every write so that bytes leaving the kernel's send queue count as progress and
      // extend the deadline.
      writing.watch_unsent = true;
      if (!run_until([&] { return done.has_value(); }, [&] { close_socket(); }, writing)) {
        broken_ = true;
        return TransportError{Kind::Network, 0, asio::error_code(asio::error::timed_out).message()};
      }
      if (*done) {
        broken_ = true;
        return TransportError{Kind::Network, 0, done->message()};
      }
      offset += taken;
    }
    return std::nullopt;
  }

  std::optional<TransportError> write(std::string_view data) { return write(data, options_.timeout); }

  // Writes a command and reads its reply without judging the code, for callers such as
  // authenticate that branch on 334.
  std::optional<TransportError> command(std::string_view line, Reply& reply) {
    if (auto e = write(line)) return e;
    // The reply's limit starts after the whole command has been written, not when writing began.
    auto waiting = wait_for(options_.timeout);
    return read_reply(reply, waiting);
  }

  // Reads one reply, whole within `timeout`; 4xx and 5xx replies are errors.
  std::optional<TransportError> expect(Reply& reply) {
    auto waiting = wait_for(options_.timeout);
    if (auto e = read_reply(reply, waiting)) return e;
    return check(reply);
  }

  // Sends the message's lines and the final dot, then reads the reply to them: it may take
  // `final_reply_timeout` from when the message has left the machine.
  std::optional<TransportError> send_data(std::string_view stuffed, Reply& reply) {
    // The stuffed data already ends with the CRLF dot CRLF terminator, so one write sends the
    // whole message.
    if (auto e = write(stuffed)) return e;
    Wait waiting = wait_for(options_.timeout);
    waiting.watch_unsent = true;
    // With both flags, follow_unsent keeps extending the deadline while the upload drains and,
    // once the queue is empty, restarts it as final_reply_timeout.
    waiting.final_reply = true;
    if (auto e = read_reply(reply, waiting)) return e;
    return check(reply);
  }

  std::optional<TransportError> command_expect(std::string_view line, Reply& reply) {
    if (auto e = write(line)) return e;
    return expect(reply);
  }

  // Maps a non-positive code to an error: below 500 is Transient, 5xx is Permanent, keeping the
  // code and the joined text.
  static std::optional<TransportError> check(const Reply& reply) {
    if (reply.positive()) return std::nullopt;
    return TransportError{reply.code < 500 ? Kind::Transient : Kind::Permanent, reply.code, reply.text()};
  }

  std::optional<TransportError> read_reply(Reply& reply, Wait& wait) {
    // Reset first so a failed read never leaves a previous reply's lines behind.
    reply = Reply{};
    std::size_t total = 0;
    for (;;) {
      std::string line;
      if (auto e = read_line(line, wait)) return e;
      total += line.size() + 2;
      if (total > MAX_REPLY) return response_error("SMTP response too large");
      // A line must begin with three digits, the first 2 to 5, followed by nothing, a space or a
      // hyphen; "250-SIZE" continues a reply, "250 OK" or "250" ends it.
      const bool digits = line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && line[1] >= '0' && line[1] <= '9' &&
                          line[2] >= '0' && line[2] <= '9';
      if (!digits || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return response_error("incomplete response");
      const int code = std::stoi(line.substr(0, 3));
      // Every line of a multi-line reply must carry the first line's code; a change means the
      // lines do not belong together.
      if (reply.code != 0 && code != reply.code) return response_error("incomplete response");
      reply.code = code;
      // Keeps the text after the code and separator; a bare "250" stores an empty line.
      reply.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
      if (line.size() == 3 || line[3] == ' ') return std::nullopt;
    }
  }

  // The outcome is known by now: a server slow to answer QUIT only holds up the close.
  void quit() {
    // Nothing is sent on a connection that failed, timed out or sent malformed data, since its
    // state is unknown.
    if (broken_) return;
    Reply ignore;
    // The QUIT reply is read and discarded; a failure at either step ends quit silently.
    if (write("QUIT\r\n", options_.quit_timeout)) return;
    auto waiting = wait_for(options_.quit_timeout);
    read_reply(ignore, waiting);
  }

  void mark_broken() { broken_ = true; }
  // True when bytes past the last full reply are still waiting in input_.
  bool has_buffered_input() const { return !input_.empty(); }

 private:
  // A malformed reply leaves the stream's position unclear, so the connection is marked broken.
  std::optional<TransportError> response_error(const char* cause) {
    broken_ = true;
    return TransportError{Kind::Response, 0, cause};
  }

  std::optional<TransportError> read_line(std::string& line, Wait& wait) {
    for (;;) {
      // Lines already buffered are served first; reads only happen when no LF is waiting.
      const auto nl = input_.find('\n');
      if (nl != std::string::npos) {
        // Counts the LF: a line of 999 bytes plus its LF is the largest accepted.
        if (nl + 1 > MAX_LINE) return response_error("SMTP response line too long");
        line = input_.substr(0, nl);
        // A CR before the LF is dropped; a bare LF also ends a line.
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
      // The whole reply shares one Wait, so a slow trickle of bytes cannot keep restarting the
      // limit.
      if (!run_until([&] { return done.has_value(); }, [&] { close_socket(); }, wait)) {
        broken_ = true;
        return TransportError{Kind::Network, 0, asio::error_code(asio::error::timed_out).message()};
      }
      // Bytes delivered together with an error are kept before the error is looked at.
      input_.append(buf, got);
      if (*done) {
        if (*done == asio::error::eof || *done == asio::ssl::error::stream_truncated) {
          // At end of stream, complete lines already buffered are still handed out; only a partial
          // line with nothing after it is an incomplete response.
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

  // Each drop of the socket's unsent bytes is progress, for another `timeout`; once they are all
  // gone (or cannot be read), the server's time for the final reply starts.
  void follow_unsent(Wait& wait, Clock::time_point now) {
    int unsent = 0;
    // SIOCOUTQ gives the bytes still in the kernel's send queue; if the call fails the queue
    // counts as empty, which ends the upload phase of a final reply.
    if (::ioctl(socket_.native_handle(), SIOCOUTQ, &unsent) != 0) unsent = 0;
    if (unsent < wait.unsent) {
      wait.unsent = unsent;
      // std::max keeps any later deadline already set, so a drop only ever extends the wait.
      wait.deadline = std::max(wait.deadline, now + options_.timeout);
    }
    if (wait.final_reply && unsent <= 0) {
      wait.watch_unsent = false;
      // watch_unsent is cleared here, so the final reply's limit is set once, from the moment the
      // queue is first seen empty.
      wait.deadline = now + options_.final_reply_timeout;
    }
  }

  // How often the socket's unsent bytes are looked at while they count.
  std::chrono::milliseconds unsent_poll() const {
    // Example: the default 60 s timeout gives 3 s, clamped to 1 s; a 100 ms timeout gives 5 ms,
    // raised to 10 ms.
    return std::clamp(options_.timeout / 20, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
  }

  // Runs the event loop until `done` holds or `wait`'s deadline passes; on time-out `cancel` runs
  // and the aborted operation is drained. Gives false on time-out.
  template <class Done, class Cancel>
  bool run_until(Done done, Cancel cancel, Wait& wait) {
    // The context stops when it runs out of work, and restart is needed before it can run again.
    io_.restart();
    while (!done()) {
      const auto now = Clock::now();
      if (wait.watch_unsent) follow_unsent(wait, now);
      // Past the deadline, or (never expected) a loop with no work left.
      if (now >= wait.deadline || io_.stopped()) {
        cancel();
        // After cancel, the aborted operation's handler still refers to the caller's locals;
        // running the loop to completion lets it finish before those locals go out of scope.
        io_.restart();
        io_.run();
        return false;
      }
      // While unsent bytes are watched the loop wakes at least every unsent_poll to read the
      // queue; otherwise it wakes only at the deadline or when a handler runs.
      io_.run_one_until(wait.watch_unsent ? std::min(wait.deadline, now + unsent_poll()) : wait.deadline);
    }
    return true;
  }

  const TransportOptions& options_;
  asio::io_context io_;
  // Declared after io_, since members initialise in declaration order and the socket needs the
  // context.
  tcp::socket socket_{io_};
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls_;
  std::string input_;
  // Set on any error that leaves the connection unusable; quit reads it.
  bool broken_ = false;
};

// Applies SMTP transparency and adds the terminator: a line starting with '.' gets another dot, so
// "a\r\n.b" becomes "a\r\n..b\r\n.\r\n".
std::string dot_stuff(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 64 + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (line_start && data[i] == '.') out += '.';
    out += data[i];
    // Only a CRLF starts a new line; after a lone LF a dot is not doubled.
    line_start = data[i] == '\n' && i > 0 && data[i - 1] == '\r';
  }
  // Adds a line end when the data lacks one, so the final dot always stands on its own line.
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
  // Wipes the whole capacity, not just the size, so bytes of earlier, longer contents are cleared
  // too.
  ~Wiped() { OPENSSL_cleanse(s.data(), s.capacity()); }
};

std::optional<TransportError> authenticate(Session& session, const Capabilities& caps, const std::string& user,
                                           std::string_view password) {
  Reply reply;
  // PLAIN is preferred when offered; the credentials go as base64 of NUL, user, NUL, password in
  // the AUTH line itself.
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
    // A 334 after the initial response is answered once more with the same credentials; a second
    // 334 leaves the loop and is handled below.
    while (reply.code == 334) {
      if (++challenges > 1) break;
      Wiped again{encoded.s};
      again.s += "\r\n";
      if (auto e = session.command(again.s, reply)) return e;
    }
  } else if (caps.login) {
    if (auto e = session.command("AUTH LOGIN\r\n", reply)) return e;
    int challenges = 0;
    // LOGIN answers the first challenge with the user name and the second with the password, each
    // in base64; any further 334 falls to the check below.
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
    // A lone '*' cancels the exchange; the server's answer is read but ignored.
    if (auto e = session.command("*\r\n", ignore)) return e;
    return TransportError{Kind::Response, 0, "Unexpected number of challenges"};
  }
  // Otherwise the last reply decides: 2xx or 3xx passes, 4xx or 5xx becomes an error.
  return Session::check(reply);
}

std::optional<TransportError> exchange(Session& session, const TransportOptions& options, std::string_view password,
                                       const Envelope& envelope, std::string_view data) {
  if (auto e = session.connect()) {
    // A failed connect leaves nothing to send QUIT on.
    session.mark_broken();
    return e;
  }
  if (options.security == Security::ImplicitTls) {
    // With implicit TLS the handshake comes before the greeting, so the greeting is read through
    // TLS.
    if (auto e = session.start_tls()) return e;
  }
  Reply reply;
  if (auto e = session.expect(reply)) return e;
  // The same greeting line is reused for the second EHLO after STARTTLS.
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
    // Capabilities are read again, replacing the list from before the handshake.
    caps = read_capabilities(reply);
  }
  // Authentication is always attempted; a server offering neither PLAIN nor LOGIN ends the send
  // with a Client error.
  if (auto e = authenticate(session, caps, options.username, password)) return e;

  bool envelope_ascii = is_ascii(envelope.from);
  // Any non-ASCII byte in the sender or any recipient requires SMTPUTF8.
  for (const auto& to : envelope.to) envelope_ascii = envelope_ascii && is_ascii(to);
  if (!envelope_ascii && !caps.smtputf8) {
    return TransportError{Kind::Client, 0, "Envelope contains non-ascii chars but server does not support SMTPUTF8"};
  }
  const bool data_ascii = is_ascii(data);
  if (!data_ascii && !caps.eightbitmime) {
    return TransportError{Kind::Client, 0, "Message contains non-ascii chars but server does not support 8BITMIME"};
  }
  std::string mail = "MAIL FROM:<" + envelope.from + ">";
  // Declared, a size the server will not take is refused here, before the upload.
  if (caps.size) mail += " SIZE=" + std::to_string(data.size());
  if (!data_ascii) mail += " BODY=8BITMIME";
  if (!envelope_ascii) mail += " SMTPUTF8";
  if (auto e = session.command_expect(mail + "\r\n", reply)) return e;
  for (const auto& to : envelope.to) {
    // Each recipient must be accepted; the first refused one ends the send with its reply as the
    // error.
    if (auto e = session.command_expect("RCPT TO:<" + to + ">\r\n", reply)) return e;
  }
  if (auto e = session.command_expect("DATA\r\n", reply)) return e;
  // The reply to DATA was checked as positive, which lets 354 through to the upload.
  return session.send_data(dot_stuff(data), reply);
}

}  // namespace

// Forces the shared TLS settings to be made and reports their error, so a TLS set-up failure can
// be learned before any send.
std::optional<TransportError> tls_ready() { return shared_tls().error; }

std::optional<TransportError> send_message(const TransportOptions& options, std::string_view password,
                                           const Envelope& envelope, std::string_view data) {
  try {
    Session session(options);
    auto result = exchange(session, options, password, envelope, data);
    // QUIT follows whatever exchange returned; its outcome never changes the result.
    session.quit();
    return result;
  } catch (const std::exception& e) {
    // Asio and the standard library may throw, for instance on allocation failure; any exception
    // becomes a Network error.
    return TransportError{Kind::Network, 0, e.what()};
  }
}

}  // namespace lark::smtp
