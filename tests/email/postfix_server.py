"""Debian's Postfix with Dovecot SASL on 127.0.0.1, as a private instance of the test's own.

Run as root (Postfix's master and its daemons start as root and drop to the postfix account).
Everything lives under WORK: Postfix's configuration, queue and data folders, Dovecot's
configuration, state and password file. Nothing of the system's own instances is used or touched.

  submission   STARTTLS required before login (smtpd_tls_security_level = encrypt)
  submissions  TLS from the first byte

Strict settings: bare line feeds refused, pipelining before the greeting or EHLO refused, strict
RFC 821 envelopes, HELO required, message_size_limit from --size-limit. Local header rewriting
is off (local_header_rewrite_clients empty), as for a client that is not on the server's own
machine: Postfix adds no Message-ID, Date or From of its own.

Postfix hands every accepted message to a recording SMTP peer of this script's own (the
Recorder of smtp_server.py), so OUT/NNNN.json holds each message as Postfix delivered it.
Prints one JSON line with the ports once both listen; runs until standard input closes or it is
terminated, then stops Postfix and Dovecot by their PIDs, with their process groups.
"""
import argparse
import asyncio
import grp
import json
import logging
import os
import pwd
import signal
import socket
import subprocess
import sys
import time
import warnings

from aiosmtpd.smtp import SMTP

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smtp_server import Recorder  # noqa: E402

SERVICES = """\
{submission} inet n - n - - smtpd
  -o syslog_name=postfix/submission
  -o smtpd_tls_security_level=encrypt
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_tls_auth_only=yes
{submissions} inet n - n - - smtpd
  -o syslog_name=postfix/submissions
  -o smtpd_tls_wrappermode=yes
  -o smtpd_sasl_auth_enable=yes
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
"""

MAIN = """\
compatibility_level = 3.6
config_directory = {conf}
queue_directory = {queue}
data_directory = {data}
command_directory = /usr/sbin
daemon_directory = /usr/lib/postfix/sbin
shlib_directory = /usr/lib/postfix
meta_directory = /etc/postfix
mail_owner = postfix
setgid_group = postdrop
maillog_file = {work}/postfix.log
maillog_file_prefixes = {work}
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = postfix.larkspan.test
mydomain = larkspan.test
myorigin = $myhostname
mydestination =
local_recipient_maps =
relay_domains =
mynetworks = 127.0.0.0/8
default_transport = smtp:[127.0.0.1]:{sink}
relay_transport = $default_transport
smtp_tls_security_level = none
smtp_host_lookup = native
disable_dns_lookups = yes
biff = no
message_size_limit = {size_limit}
local_header_rewrite_clients =
always_add_missing_headers = no
smtpd_helo_required = yes
strict_rfc821_envelopes = yes
smtpd_forbid_bare_newline = yes
smtpd_forbid_bare_newline_exclusions =
smtpd_forbid_unauth_pipelining = yes
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
smtpd_sasl_type = dovecot
smtpd_sasl_path = private/auth
smtpd_tls_cert_file = {certs}/server.pem
smtpd_tls_key_file = {certs}/server.key
smtpd_tls_mandatory_protocols = >=TLSv1.2
"""

DOVECOT = """\
base_dir = {dovecot}/run
state_dir = {dovecot}/state
log_path = {work}/dovecot.log
protocols = none
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_internal_user = dovecot
default_login_user = dovenull
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {dovecot}/passwd
}}
userdb {{
  driver = static
  args = uid=nobody gid=nogroup home=/nonexistent
}}
service auth {{
  unix_listener {queue}/private/auth {{
    mode = 0660
    user = postfix
    group = postfix
  }}
}}
"""


def show_logs(work):
    """Postfix's and Dovecot's own words, on standard error, when the instance fails to start."""
    for name in ("postfix.log", "dovecot.log"):
        path = os.path.join(work, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                sys.stderr.write("--- " + name + "\n" + "".join(f.readlines()[-20:]))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, what, limit=20):
    """Until something accepts on 127.0.0.1:port; fails if `proc` ends first."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if proc.poll() is not None:
            raise SystemExit(what + " ended at start-up, status %s" % proc.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(what + " is not listening on port %d" % port)


def wait_for_path(path, proc, what, limit=20):
    end = time.monotonic() + limit
    while not os.path.exists(path):
        if proc.poll() is not None:
            raise SystemExit(what + " ended at start-up, status %s" % proc.returncode)
        if time.monotonic() > end:
            raise SystemExit(what + " did not make " + path)
        time.sleep(0.05)


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def stop(proc):
    """Ends the process and everything in its own process group (Postfix's master and Dovecot each
    lead one): SIGTERM, then wait until the group is empty; SIGKILL what is left after 20 s."""
    if proc is None:
        return
    for target in (lambda: os.killpg(proc.pid, signal.SIGTERM), lambda: os.kill(proc.pid, signal.SIGTERM)):
        try:
            target()
        except (ProcessLookupError, PermissionError):
            pass
    end = time.monotonic() + 20
    while proc.poll() is None or group_alive(proc.pid):
        if time.monotonic() > end:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait()
            break
        time.sleep(0.02)


async def main():
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--certs", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password-file", required=True)
    ap.add_argument("--size-limit", type=int, required=True)
    args = ap.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("needs root")

    work = os.path.abspath(args.work)
    conf, queue, data, dovecot = (os.path.join(work, n) for n in ("postfix", "queue", "data", "dovecot"))
    for d in (conf, queue, data, dovecot, os.path.join(dovecot, "state")):
        os.makedirs(d, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    # Postfix's daemons run as the postfix account and must reach their folders.
    os.chmod(work, 0o755)
    parent = os.path.dirname(work)
    while parent != "/":
        if not os.stat(parent).st_mode & 0o001:
            raise SystemExit("the postfix account cannot reach " + work + ": " + parent + " is closed to others")
        parent = os.path.dirname(parent)
    postfix_user = pwd.getpwnam("postfix")
    os.chown(data, postfix_user.pw_uid, postfix_user.pw_gid)

    loop = asyncio.get_running_loop()
    sink = await loop.create_server(lambda: SMTP(Recorder(args.out, "postfix"), hostname="sink.larkspan.test",
                                                 enable_SMTPUTF8=True), "127.0.0.1", 0)
    sink_port = sink.sockets[0].getsockname()[1]

    ports = {"submission": free_port(), "submissions": free_port()}
    values = dict(conf=conf, queue=queue, data=data, work=work, sink=sink_port, size_limit=args.size_limit,
                  certs=os.path.abspath(args.certs), dovecot=dovecot)
    with open(os.path.join(conf, "main.cf"), "w") as f:
        f.write(MAIN.format(**values))
    with open(os.path.join(conf, "master.cf"), "w") as f:
        f.write(SERVICES.format(submission="127.0.0.1:%d" % ports["submission"],
                                submissions="127.0.0.1:%d" % ports["submissions"]))
    with open(args.password_file, "rb") as f:
        password = f.read()
    user = args.user.encode()
    passwd = os.path.join(dovecot, "passwd")
    fd = os.open(passwd, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o640)
    with os.fdopen(fd, "wb") as f:
        f.write(user + b":{PLAIN}" + password + b"\n")
    os.chown(passwd, 0, grp.getgrnam("dovecot").gr_gid)
    dovecot_conf = os.path.join(dovecot, "dovecot.conf")
    with open(dovecot_conf, "w") as f:
        f.write(DOVECOT.format(**values))

    env = dict(os.environ, MAIL_CONFIG=conf)
    # The queue's folders, owned as Postfix wants them.
    subprocess.run(["/usr/sbin/postfix", "-c", conf, "check"], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    postfix = dovecot_proc = None
    started = False
    try:
        dovecot_proc = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", dovecot_conf], start_new_session=True,
                                        stdin=subprocess.DEVNULL)
        wait_for_path(os.path.join(queue, "private", "auth"), dovecot_proc, "dovecot")
        postfix = subprocess.Popen(["/usr/lib/postfix/sbin/master", "-c", conf, "-s"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        for name in ("submission", "submissions"):
            wait_listening(ports[name], postfix, "postfix")
        started = True
        print(json.dumps(ports), flush=True)

        done = asyncio.Event()
        loop.add_signal_handler(signal.SIGTERM, done.set)
        loop.add_reader(sys.stdin.fileno(), lambda: done.set() if not os.read(sys.stdin.fileno(), 4096) else None)
        await done.wait()
    finally:
        if not started:
            show_logs(work)
        stop(postfix)
        stop(dovecot_proc)
        sink.close()

if __name__ == "__main__":
    asyncio.run(main())
