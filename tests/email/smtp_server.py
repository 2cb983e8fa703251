"""SMTP server for the e-mail tests, on 127.0.0.1 only.

Ports (printed as one JSON line on stdout once all are listening):
  starttls    STARTTLS required, login required, SMTPUTF8 offered
  implicit    TLS from the first byte, login required, no SMTPUTF8
  plain       no TLS at all (no STARTTLS offered)
  login_only  STARTTLS, only AUTH LOGIN offered
  held        as starttls, but the reply to the message's end waits until the server gets SIGUSR1
              (then 250, recorded) or SIGUSR2 (then 552, not recorded); each message waiting has a
              file in OUT.held meanwhile
  no_auth     TLS from the first byte, no login mechanism offered
  wrong_name  TLS from the first byte, certificate for another host name
  untrusted   TLS from the first byte, certificate from a CA the client does not trust
  port465     (with --bind-465) the implicit-TLS server on the standard port 465
  small_size  STARTTLS, login required, SIZE 20000 (a larger declared size is refused at MAIL)
  scripted_*  raw peers that answer with broken or hostile replies
  paced_*     TLS from the first byte, a well-behaved dialogue with one slow or silent step each

Every accepted message is written to OUT/NNNN.json: the port's name, the envelope, the login
name and the message as parsed by Python's e-mail package. The process runs until its
standard input closes or it is terminated.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import logging
import os
import signal
import socket
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def tls_context(certs, name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
    return ctx


def clean(value):
    """Header text parsed from raw 8-bit bytes carries escaped bytes; turn it back into UTF-8."""
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    if isinstance(value, list):
        return [clean(v) for v in value]
    if isinstance(value, dict):
        return {k: clean(v) for k, v in value.items()}
    return value


class Recorder:
    def __init__(self, out, name):
        self.out = out
        self.name = name

    async def handle_DATA(self, server, session, envelope):
        content = envelope.original_content or envelope.content
        msg = email.message_from_bytes(content, policy=email.policy.default)
        parts = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            parts.append({
                "content_type": part.get_content_type(),
                "charset": part.get_content_charset(),
                "transfer_encoding": part.get("Content-Transfer-Encoding"),
                "disposition": part.get_content_disposition(),
                "filename": part.get_filename(),
                "payload_b64": base64.b64encode(payload).decode(),
            })
        record = {
            "port": self.name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "mail_options": envelope.mail_options,
            "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None,
            "headers": [[k, str(v)] for k, v in msg.items()],
            "raw_headers": [[k, v] for k, v in msg.raw_items()],
            "content_type": msg.get_content_type(),
            "defects": [type(d).__name__ for d in msg.defects],
            "parts": parts,
            "raw": content.decode("utf-8", "replace"),
        }
        n = len(os.listdir(self.out))
        tmp = os.path.join(self.out, ".%04d.tmp" % n)
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(clean(record), f)
        os.rename(tmp, os.path.join(self.out, "%04d.json" % n))
        return "250 Message accepted"


class HeldRecorder(Recorder):
    """Takes the whole message, then holds the reply to its end until released."""

    def __init__(self, out, name, released):
        super().__init__(out, name)
        self.released = released  # gives the future the next release answers: accept or not

    async def handle_DATA(self, server, session, envelope):
        marker = os.path.join(self.out + ".held", "%d" % id(envelope))
        open(marker, "w").close()
        accept = await asyncio.shield(self.released())
        os.remove(marker)
        if not accept:
            return "552 5.3.4 Message refused after a wait"
        return await super().handle_DATA(server, session, envelope)


def authenticator_for(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == user and auth_data.password == password
        return AuthResult(success=ok, handled=False, auth_data=auth_data)
    return check


async def trickle(reader, writer, text):
    """Sends `text` over and over, one byte at a time, until the client hangs up."""
    hung_up = asyncio.ensure_future(reader.read())
    sent = 0
    while not hung_up.done():
        writer.write(text[sent % len(text):sent % len(text) + 1])
        await writer.drain()
        sent += 1
        await asyncio.wait([hung_up], timeout=0.05)


async def scripted(reader, writer, mode):
    """Peers that break the protocol in one way each."""
    async def send(text):
        writer.write(text.encode())
        await writer.drain()
    try:
        if mode == "long_line":
            await send("220 " + "x" * 1200 + "\r\n")
        elif mode == "huge_reply":
            await send("".join("220-" + "y" * 90 + "\r\n" for _ in range(1200)) + "220 end\r\n")
        elif mode == "garbage":
            await send("hello there\r\n")
        elif mode == "closes":
            await send("220-first line of a reply that never ends\r\n")
        elif mode == "silent":
            await reader.read()  # says nothing at all
        elif mode in ("trickle", "trickle_tls"):
            # A greeting that never ends, one byte at a time, each well inside the client's read
            # time-out; until the client hangs up.
            await trickle(reader, writer, b"220-trickling\r\n")
        elif mode == "challenges":
            await send("220 scripted ESMTP\r\n")
            while True:
                line = await reader.readline()
                if not line:
                    break
                cmd = line.decode("utf-8", "replace").strip().upper()
                if cmd.startswith("EHLO"):
                    await send("250-scripted\r\n250 AUTH LOGIN\r\n")
                elif cmd == "*":
                    await send("501 cancelled\r\n")
                elif cmd == "QUIT":
                    await send("221 bye\r\n")
                    break
                else:
                    await send("334 VXNlcm5hbWU6\r\n")
        elif mode == "starttls_inject":
            await send("220 scripted ESMTP\r\n")
            while True:
                line = await reader.readline()
                if not line:
                    break
                cmd = line.decode("utf-8", "replace").strip().upper()
                if cmd.startswith("EHLO"):
                    await send("250-scripted\r\n250 STARTTLS\r\n")
                elif cmd == "STARTTLS":
                    # One write: the answer and a forged reply that is not protected by TLS.
                    await send("220 go ahead\r\n250 forged\r\n")
                elif cmd == "QUIT":
                    await send("221 bye\r\n")
                    break
        elif mode == "greeting_554":
            await send("554 5.3.2 no service for you\r\n")
            await reader.readline()
            await send("221 bye\r\n")
        elif mode == "rcpt_451":
            await send("220 scripted ESMTP\r\n")
            while True:
                line = await reader.readline()
                if not line:
                    break
                cmd = line.decode("utf-8", "replace").strip().upper()
                if cmd.startswith("EHLO"):
                    await send("250-scripted\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n")
                elif cmd.startswith("AUTH"):
                    await send("235 2.7.0 ok\r\n")
                elif cmd.startswith("MAIL"):
                    await send("250 ok\r\n")
                elif cmd.startswith("RCPT"):
                    await send("451-4.3.0 mailbox busy,\r\n451 4.3.0 try later\r\n")
                elif cmd == "QUIT":
                    await send("221 bye\r\n")
                    break
                else:
                    await send("500 what\r\n")
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        writer.close()


PACED_DELAY = 2  # seconds before paced_late_reply answers the message's end


async def paced(reader, writer, mode, out):
    """A dialogue that goes right but for one step, taken slowly or never:
    slow_reader   reads the message 16 KiB every 20 ms through a small receive buffer, so the
                  client's socket holds most of the message long after the client wrote it
    late_reply    takes the message at once and answers it PACED_DELAY seconds later
    final_trickle takes the message, then trickles a reply that never ends
    quit_silent   accepts the message and never answers QUIT
    Each message is recorded as {port, mail, data_bytes} once it has been read whole."""
    async def send(text):
        writer.write(text.encode())
        await writer.drain()
    try:
        await send("220 paced ESMTP\r\n")
        mail = None
        while True:
            line = await reader.readline()
            if not line:
                break
            cmd = line.decode("utf-8", "replace").strip()
            upper = cmd.upper()
            if upper.startswith("EHLO"):
                await send("250-paced\r\n250-AUTH PLAIN\r\n250-SIZE 100000000\r\n250 8BITMIME\r\n")
            elif upper.startswith("AUTH"):
                await send("235 2.7.0 ok\r\n")
            elif upper.startswith("MAIL"):
                mail = cmd
                await send("250 ok\r\n")
            elif upper.startswith("RCPT"):
                await send("250 ok\r\n")
            elif upper == "DATA":
                await send("354 go ahead\r\n")
                data = bytearray()
                while not data.endswith(b"\r\n.\r\n"):
                    chunk = await reader.read(16384)
                    if not chunk:
                        return
                    data += chunk
                    if mode == "slow_reader":
                        await asyncio.sleep(0.02)
                n = len(os.listdir(out))
                tmp = os.path.join(out, ".%04d.tmp" % n)
                with open(tmp, "w", encoding="utf-8") as f:
                    json.dump({"port": "paced_" + mode, "mail": mail, "data_bytes": len(data)}, f)
                os.rename(tmp, os.path.join(out, "%04d.json" % n))
                if mode == "late_reply":
                    await asyncio.sleep(PACED_DELAY)
                if mode == "final_trickle":
                    await trickle(reader, writer, b"250-still thinking\r\n")
                    return
                await send("250 2.0.0 accepted\r\n")
            elif upper == "QUIT":
                if mode == "quit_silent":
                    await reader.read()  # until the client hangs up
                    break
                await send("221 bye\r\n")
                break
            else:
                await send("500 what\r\n")
    except (ConnectionError, asyncio.IncompleteReadError, ssl.SSLError):
        pass
    finally:
        writer.close()


def small_receive_buffer_socket():
    """A listening socket whose connections start with a small receive window."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    sock.setblocking(False)
    return sock


async def main():
    # The test ports knowingly allow login without TLS; the library's warnings about it are noise.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    ap = argparse.ArgumentParser()
    ap.add_argument("--certs", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password-file", required=True)
    ap.add_argument("--bind-465", action="store_true", help="also listen on port 465 (TLS), when it is free")
    args = ap.parse_args()
    with open(args.password_file, "rb") as f:
        password = f.read()
    user = args.user.encode()
    loop = asyncio.get_running_loop()
    good = tls_context(args.certs, "server")
    auth = authenticator_for(user, password)

    def smtp(name, **kw):
        return lambda: SMTP(Recorder(args.out, name), hostname="larkspan-test", authenticator=auth, **kw)

    release = [loop.create_future()]

    def released(accept):
        release[0].set_result(accept)
        release[0] = loop.create_future()

    loop.add_signal_handler(signal.SIGUSR1, released, True)
    loop.add_signal_handler(signal.SIGUSR2, released, False)
    os.makedirs(args.out + ".held", exist_ok=True)
    held = lambda: SMTP(HeldRecorder(args.out, "held", lambda: release[0]), hostname="larkspan-test",
                        authenticator=auth, tls_context=good, require_starttls=True, auth_required=True)

    servers = {
        "held": (held, None),
        "starttls": (smtp("starttls", tls_context=good, require_starttls=True, auth_required=True,
                          enable_SMTPUTF8=True), None),
        "implicit": (smtp("implicit", auth_required=True, auth_require_tls=False), good),
        "plain": (smtp("plain", auth_required=True, auth_require_tls=False), None),
        "login_only": (smtp("login_only", tls_context=good, require_starttls=True, auth_required=True,
                            auth_exclude_mechanism=["PLAIN"]), None),
        "no_auth": (smtp("no_auth", auth_required=False, auth_require_tls=False,
                         auth_exclude_mechanism=["PLAIN", "LOGIN"]), good),
        "wrong_name": (smtp("wrong_name", auth_required=True, auth_require_tls=False),
                       tls_context(args.certs, "wrongname")),
        "untrusted": (smtp("untrusted", auth_required=True, auth_require_tls=False),
                      tls_context(args.certs, "untrusted")),
        "small_size": (smtp("small_size", tls_context=good, require_starttls=True, auth_required=True,
                            data_size_limit=20000), None),
    }
    ports = {}
    listening = []
    for name, (factory, ctx) in servers.items():
        srv = await loop.create_server(factory, "127.0.0.1", 0, ssl=ctx)
        listening.append(srv)
        ports[name] = srv.sockets[0].getsockname()[1]
    if args.bind_465:
        try:
            srv = await loop.create_server(smtp("port465", auth_required=True, auth_require_tls=False),
                                           "127.0.0.1", 465, ssl=good)
            listening.append(srv)
            ports["port465"] = 465
        except OSError:
            pass  # in use, or not allowed: the test that needs it says so and skips
    scripted_modes = ["long_line", "huge_reply", "garbage", "closes", "silent", "trickle", "greeting_554", "starttls_inject"]
    for mode in scripted_modes:
        srv = await asyncio.start_server(lambda r, w, m=mode: scripted(r, w, m), "127.0.0.1", 0)
        listening.append(srv)
        ports["scripted_" + mode] = srv.sockets[0].getsockname()[1]
    for mode in ["challenges", "rcpt_451", "trickle_tls"]:  # these speak TLS from the first byte
        srv = await asyncio.start_server(lambda r, w, m=mode: scripted(r, w, m), "127.0.0.1", 0, ssl=good)
        listening.append(srv)
        ports["scripted_" + mode] = srv.sockets[0].getsockname()[1]

    for mode in ["slow_reader", "late_reply", "final_trickle", "quit_silent"]:
        srv = await asyncio.start_server(lambda r, w, m=mode: paced(r, w, m, args.out),
                                         sock=small_receive_buffer_socket(), ssl=good, limit=16384)
        listening.append(srv)
        ports["paced_" + mode] = srv.sockets[0].getsockname()[1]

    print(json.dumps(ports), flush=True)

    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_reader(sys.stdin.fileno(), lambda: stop.set() if not os.read(sys.stdin.fileno(), 4096) else None)
    await stop.wait()
    for s in listening:
        s.close()


if __name__ == "__main__":
    asyncio.run(main())
