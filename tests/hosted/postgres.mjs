// A private PostgreSQL server for tests: Debian's postgresql binaries, a fresh cluster in a
// temporary folder, reachable only through a unix socket in that folder, with the hosted
// platform's basics (platform.sql) and the project's hosted schema (supabase/schema.sql) applied.
//
//   const pg = await startPostgres();   // { host, port, user, database, psql(sql), stop() }
//   ...                                  // connect with host (the socket folder) and port
//   await pg.stop();                     // stops the server and removes the folder
//
// PostgreSQL refuses to run as root, so under root the cluster belongs to the `postgres` account
// that Debian's package creates, and its programs run through runuser.

import { execFile, execFileSync } from 'node:child_process';
import { chownSync, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir, userInfo } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
export const SCHEMA_FILE = join(here, '../../supabase/schema.sql');
export const PLATFORM_FILE = join(here, 'platform.sql');

/** The newest installed server's binary folder, or LARKSPAN_PG_BINDIR. */
function binDir() {
  if (process.env.LARKSPAN_PG_BINDIR) return process.env.LARKSPAN_PG_BINDIR;
  const root = '/usr/lib/postgresql';
  const versions = existsSync(root)
    ? readdirSync(root).filter((v) => existsSync(join(root, v, 'bin', 'initdb'))).sort((a, b) => Number(b) - Number(a))
    : [];
  if (versions.length === 0) {
    throw new Error('PostgreSQL is not installed (apt-get install postgresql), or set LARKSPAN_PG_BINDIR');
  }
  return join(root, versions[0], 'bin');
}

const live = new Set();
// A test process that ends without stopping its server still takes the server with it.
process.once('exit', () => {
  for (const server of live) server.kill();
});

export async function startPostgres({ schema = true } = {}) {
  const bin = binDir();
  const asRoot = process.getuid?.() === 0;
  const owner = asRoot ? 'postgres' : userInfo().username;
  const root = mkdtempSync(join(tmpdir(), 'larkspan-pg-'));
  const data = join(root, 'data');
  if (asRoot) {
    const uid = Number(execFileSync('id', ['-u', owner]).toString().trim());
    const gid = Number(execFileSync('id', ['-g', owner]).toString().trim());
    chownSync(root, uid, gid);
  }
  const tool = (name, args) =>
    asRoot ? run('runuser', ['-u', owner, '--', join(bin, name), ...args]) : run(join(bin, name), args);

  const port = 5432; // only the socket file's name: nothing listens on TCP
  let postmasterPid = 0;
  const server = {
    host: root,
    port,
    user: owner,
    database: 'postgres',
    /** Runs SQL text as the cluster's owner (ON_ERROR_STOP); answers psql's output. */
    async psql(sql) {
      const { stdout } = await tool('psql', ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-h', root, '-p', String(port), '-U', owner, '-d', 'postgres', '-At', '-c', sql]);
      return stdout;
    },
    kill() {
      if (postmasterPid) {
        try {
          process.kill(postmasterPid, 'SIGQUIT');
        } catch {
          // already gone
        }
      }
      postmasterPid = 0;
      rmSync(root, { recursive: true, force: true });
      live.delete(server);
    },
    async stop() {
      if (postmasterPid) {
        await tool('pg_ctl', ['stop', '-D', data, '-m', 'fast', '-w']).catch(() => {});
      }
      server.kill();
    },
  };
  live.add(server);
  try {
    await tool('initdb', ['-D', data, '-A', 'trust', '-U', owner, '--encoding=UTF8', '--locale=C.UTF-8', '--no-sync']);
    const options = `-c listen_addresses='' -k ${root} -p ${port} -c fsync=off -c full_page_writes=off`;
    await tool('pg_ctl', ['start', '-D', data, '-w', '-t', '60', '-l', join(root, 'server.log'), '-o', options]);
    postmasterPid = Number(readFileSync(join(data, 'postmaster.pid'), 'utf8').split('\n')[0]);
    // The SQL goes as text: the cluster's owner may not be able to read the repository's folder.
    await server.psql(readFileSync(PLATFORM_FILE, 'utf8'));
    if (schema) await server.psql(readFileSync(SCHEMA_FILE, 'utf8'));
  } catch (err) {
    let log = '';
    try {
      log = readFileSync(join(root, 'server.log'), 'utf8');
    } catch {
      // no log yet
    }
    await server.stop();
    throw new Error(`could not start PostgreSQL: ${err?.stderr || err?.message || err}${log ? `\n${log}` : ''}`);
  }
  return server;
}
