// The e-mail tests' SMTP server (smtp_server.py, Debian's aiosmtpd under Debian's own python3) with
// a throwaway test CA, for the interface's and the end-to-end tests. A process that should trust
// the server gets SSL_CERT_FILE = caFile in its environment.
//
//   const mail = await startMailServer({ user: 'crew@example.test', password: 'secret' });
//   ... send to 127.0.0.1:mail.ports.starttls ...
//   const [message] = await mail.waitForMessages(1);
//   await mail.stop();
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

async function until(what, probe, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export async function startMailServer({ user, password }) {
  const work = mkdtempSync(join(tmpdir(), 'larkspan-mail-'));
  const certs = join(work, 'certs');
  const out = join(work, 'mail');
  mkdirSync(certs);
  mkdirSync(out);
  const made = spawnSync('sh', [join(here, 'make-certs.sh'), certs], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`make-certs.sh failed: ${made.stderr}`);
  writeFileSync(join(work, 'password'), password);
  const server = spawn(
    '/usr/bin/python3',
    [join(here, 'smtp_server.py'), '--certs', certs, '--out', out, '--user', user, '--password-file', join(work, 'password')],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const exited = new Promise((r) => server.once('exit', r));
  let line = '';
  server.stdout.on('data', (d) => (line += d.toString()));
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) {
      server.kill('SIGKILL');
      await exited;
    }
    rmSync(work, { recursive: true, force: true });
  };
  let ports;
  try {
    ports = await until('the SMTP server', () => {
      if (server.exitCode !== null) throw new Error(`smtp_server.py exited (${server.exitCode})`);
      return line.includes('\n') ? JSON.parse(line.split('\n')[0]) : undefined;
    });
  } catch (error) {
    await stop();
    throw error;
  }
  const messages = () =>
    readdirSync(out)
      .filter((f) => f.endsWith('.json'))
      .sort()
      .map((f) => JSON.parse(readFileSync(join(out, f), 'utf8')));
  return {
    ports,
    caFile: join(certs, 'ca.pem'),
    messages,
    waitForMessages: (count) => until(`${count} message(s)`, () => (messages().length >= count ? messages() : undefined)),
    held: () => readdirSync(`${out}.held`).length,
    release: ({ refuse = false } = {}) => server.kill(refuse ? 'SIGUSR2' : 'SIGUSR1'),
    stop,
  };
}
