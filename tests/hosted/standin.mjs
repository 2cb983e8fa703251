// A stand-in for the hosted account service, for tests only. It speaks the HTTP that the
// supabase-js client sends for the calls the interface makes (password sign-in, sign-up,
// recovery, resend, user read and update, logout, token refresh, the `stripe_connect` table
// read and three server-side functions) and keeps accounts and sessions in memory.
//
// Given a PostgreSQL server (tests/hosted/postgres.mjs) it also answers the browser mode's table
// requests, running them on that server as the request's user (tests/hosted/rest.mjs), and keeps
// every table there, `stripe_connect` included; its accounts are mirrored into auth.users.
// Without one, only `stripe_connect` exists, in memory.
//
// In a test (unit or end-to-end, in the test's own Node process):
//   const service = await startStandIn({ port?, key?, database? });
//   service.addUser({ email, password, confirmed? }); ...   await service.close();

import { createServer } from 'node:http';
import { randomBytes, randomUUID } from 'node:crypto';

export const DEFAULT_KEY = 'sb_publishable_standin0000000000000000000000000';

const b64url = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');

function makeJwt(claims) {
  return `${b64url({ alg: 'HS256', typ: 'JWT' })}.${b64url(claims)}.${randomBytes(32).toString('base64url')}`;
}

/** The default reply of each server-side function, given the signed-in user and the request body. */
async function defaultFunctionReply(service, name, user, body) {
  switch (name) {
    case 'stripe-connect-oauth':
      await service.storeConnection(user.id, `acct_${String(body?.code ?? '').slice(0, 16)}`);
      return { status: 200, body: { connected: true } };
    case 'stripe-connect-disconnect':
      await service.storeConnection(user.id, null);
      return { status: 200, body: { disconnected: true } };
    case 'create-payment-link':
      return { status: 200, body: { url: `https://pay.example.test/link/${body?.amount_cents}` } };
    default:
      return { status: 404, body: { error: 'Function not found' } };
  }
}

export async function startStandIn({ port = 0, key = DEFAULT_KEY, database = null } = {}) {
  const users = new Map(); // email → user record
  const tokens = new Map(); // access token → { userId }
  const refreshTokens = new Map(); // refresh token → userId
  const db = database ? (await import('./rest.mjs')).openDatabase(database) : null;
  // Writes to the database that the synchronous helpers below start; every request waits for them.
  let pending = Promise.resolve();
  const later = (work) => {
    pending = pending.then(work);
  };

  const service = {
    key,
    url: '',
    /** Every request the client made: { method, path, query, body, userId }. */
    requests: [],
    /** Mails the service "sent": { kind: 'recovery' | 'signup', email, redirectTo, appLink }. */
    mails: [],
    /** Rows of `stripe_connect` per user id; `tableMissing` makes the table unknown. */
    connectRows: new Map(),
    tableMissing: false,
    /** When true, sign-up answers a session at once instead of asking for confirmation. */
    autoConfirm: false,
    /** Set to a status code to make the logout call fail with it. */
    logoutStatus: 0,
    /** name → { status, body } replacing a function's default reply. */
    functionReplies: new Map(),

    /** Adds an account; `confirmed: false` leaves its address waiting for confirmation. */
    addUser({ email, password, confirmed = true }) {
      const user = newUser(email, password, confirmed);
      users.set(email.toLowerCase(), user);
      return publicUser(user);
    },
    /** With a database: SQL as its owner, past the row-level rules (to look at what was stored). */
    async query(sql, params = []) {
      if (!db) throw new Error('the stand-in was started without a database');
      await pending;
      return db.query(sql, params);
    },
    /** Sets (or with null removes) a user's connected Stripe account. */
    async storeConnection(userId, accountId) {
      if (!db) {
        if (accountId === null) service.connectRows.delete(userId);
        else service.connectRows.set(userId, [{ account_id: accountId }]);
        return;
      }
      await pending;
      await db.query('delete from public.stripe_connect where user_id = $1', [userId]);
      if (accountId !== null) {
        await db.query('insert into public.stripe_connect (user_id, account_id) values ($1, $2)', [userId, accountId]);
      }
    },
    userByEmail(email) {
      const user = users.get(String(email).toLowerCase());
      return user ? publicUser(user) : null;
    },
    passwordOf(email) {
      return users.get(String(email).toLowerCase())?.password ?? null;
    },
    /** The rows the table answers for one user (by e-mail). */
    setConnectRows(email, rows) {
      const user = users.get(String(email).toLowerCase());
      if (!user) throw new Error(`no such user ${email}`);
      if (!db) {
        service.connectRows.set(user.id, rows);
        return;
      }
      later(async () => {
        await db.query('delete from public.stripe_connect where user_id = $1', [user.id]);
        for (const row of rows) {
          await db.query('insert into public.stripe_connect (user_id, account_id) values ($1, $2)', [user.id, row.account_id]);
        }
      });
    },
    setFunctionReply(name, reply) {
      if (reply) service.functionReplies.set(name, reply);
      else service.functionReplies.delete(name);
    },
    /** A fresh session for a user, as the recovery link carries it in its fragment. */
    sessionFor(email) {
      const user = users.get(String(email).toLowerCase());
      if (!user) throw new Error(`no such user ${email}`);
      return issueSession(user);
    },
    reset() {
      users.clear();
      tokens.clear();
      refreshTokens.clear();
      service.requests.length = 0;
      service.mails.length = 0;
      service.connectRows.clear();
      service.tableMissing = false;
      service.autoConfirm = false;
      service.logoutStatus = 0;
      service.functionReplies.clear();
      // Every row of every table belongs to an account, and goes with it.
      if (db) later(() => db.query('delete from auth.users'));
    },
    close: async () => {
      await new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      });
      await pending.catch(() => {});
      await db?.close();
    },
  };

  function newUser(email, password, confirmed) {
    const now = new Date().toISOString();
    const user = {
      id: randomUUID(),
      email,
      password,
      confirmed,
      created_at: now,
      updated_at: now,
    };
    if (db) later(() => db.query('insert into auth.users (id, email) values ($1, $2)', [user.id, email]));
    return user;
  }

  function publicUser(user) {
    return {
      id: user.id,
      aud: 'authenticated',
      role: 'authenticated',
      email: user.email,
      email_confirmed_at: user.confirmed ? user.created_at : null,
      phone: '',
      confirmation_sent_at: user.confirmed ? undefined : user.created_at,
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: {},
      identities: [],
      created_at: user.created_at,
      updated_at: user.updated_at,
      is_anonymous: false,
    };
  }

  function issueSession(user) {
    const iat = Math.floor(Date.now() / 1000);
    const expiresIn = 3600;
    const sessionId = randomUUID();
    const access = makeJwt({
      aud: 'authenticated', sub: user.id, email: user.email, role: 'authenticated',
      iat, exp: iat + expiresIn, session_id: sessionId, is_anonymous: false,
    });
    const refresh = randomBytes(12).toString('hex');
    tokens.set(access, { userId: user.id });
    refreshTokens.set(refresh, user.id);
    return {
      access_token: access,
      token_type: 'bearer',
      expires_in: expiresIn,
      expires_at: iat + expiresIn,
      refresh_token: refresh,
      user: publicUser(user),
    };
  }

  function userOfRequest(req) {
    const auth = req.headers.authorization ?? '';
    const token = auth.startsWith('Bearer ') ? auth.slice(7) : '';
    const entry = tokens.get(token);
    if (!entry) return null;
    for (const user of users.values()) if (user.id === entry.userId) return user;
    return null;
  }

  const cors = (req) => ({
    'Access-Control-Allow-Origin': req.headers.origin ?? '*',
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? '*',
    'Access-Control-Expose-Headers': 'x-supabase-api-version, content-range',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  });

  function send(req, res, status, body, extra = {}) {
    const headers = { ...cors(req), ...extra };
    if (body === undefined) {
      res.writeHead(status, headers);
      res.end();
      return;
    }
    res.writeHead(status, { 'Content-Type': 'application/json', ...headers });
    res.end(JSON.stringify(body));
  }

  // Auth errors as the service gives them: an error code and a message, with the API version
  // header that tells the client to read `code`.
  const authError = (req, res, status, code, msg) =>
    send(req, res, status, { code, error_code: code, msg }, { 'X-Supabase-Api-Version': '2024-01-01' });

  async function readBody(req) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const text = Buffer.concat(chunks).toString('utf8');
    if (!text) return undefined;
    try {
      return JSON.parse(text);
    } catch {
      return text;
    }
  }

  async function handleAuth(req, res, path, query, body) {
    const user = userOfRequest(req);
    if (req.method === 'POST' && path === '/auth/v1/token') {
      const grant = query.get('grant_type');
      if (grant === 'password') {
        const found = users.get(String(body?.email ?? '').toLowerCase());
        if (!found || found.password !== body?.password) {
          return authError(req, res, 400, 'invalid_credentials', 'Invalid login credentials');
        }
        if (!found.confirmed) return authError(req, res, 400, 'email_not_confirmed', 'Email not confirmed');
        return send(req, res, 200, issueSession(found));
      }
      if (grant === 'refresh_token') {
        const userId = refreshTokens.get(body?.refresh_token);
        const found = [...users.values()].find((u) => u.id === userId);
        if (!found) return authError(req, res, 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
        refreshTokens.delete(body.refresh_token);
        return send(req, res, 200, issueSession(found));
      }
      return authError(req, res, 400, 'validation_failed', 'Unsupported grant type');
    }
    if (req.method === 'POST' && path === '/auth/v1/signup') {
      const email = String(body?.email ?? '');
      const password = String(body?.password ?? '');
      if (!/^[^@\s]+@[^@\s]+$/.test(email)) return authError(req, res, 400, 'validation_failed', 'Unable to validate email address: invalid format');
      if (password.length < 6) return authError(req, res, 422, 'weak_password', 'Password should be at least 6 characters.');
      if (users.has(email.toLowerCase())) return authError(req, res, 422, 'user_already_exists', 'User already registered');
      const created = newUser(email, password, service.autoConfirm);
      users.set(email.toLowerCase(), created);
      if (service.autoConfirm) return send(req, res, 200, issueSession(created));
      service.mails.push({ kind: 'signup', email, redirectTo: query.get('redirect_to') });
      return send(req, res, 200, publicUser(created));
    }
    if (req.method === 'POST' && path === '/auth/v1/recover') {
      const email = String(body?.email ?? '');
      const redirectTo = query.get('redirect_to');
      const found = users.get(email.toLowerCase());
      // Like the real service, an unknown address is answered the same way and gets no mail.
      if (found) {
        const session = issueSession(found);
        const fragment = new URLSearchParams({
          access_token: session.access_token,
          expires_at: String(session.expires_at),
          expires_in: String(session.expires_in),
          refresh_token: session.refresh_token,
          token_type: 'bearer',
          type: 'recovery',
        });
        service.mails.push({ kind: 'recovery', email, redirectTo, appLink: `${redirectTo ?? ''}#${fragment}` });
      }
      return send(req, res, 200, {});
    }
    if (req.method === 'POST' && path === '/auth/v1/resend') {
      const email = String(body?.email ?? '');
      if (body?.type !== 'signup') return authError(req, res, 400, 'validation_failed', 'Unsupported resend type');
      const found = users.get(email.toLowerCase());
      if (found && !found.confirmed) service.mails.push({ kind: 'signup', email, redirectTo: query.get('redirect_to') });
      return send(req, res, 200, {});
    }
    if (path === '/auth/v1/user') {
      if (!user) return authError(req, res, 403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
      if (req.method === 'GET') return send(req, res, 200, publicUser(user));
      if (req.method === 'PUT') {
        if (typeof body?.password === 'string') {
          if (body.password.length < 6) return authError(req, res, 422, 'weak_password', 'Password should be at least 6 characters.');
          if (body.password === user.password) {
            return authError(req, res, 422, 'same_password', 'New password should be different from the old password.');
          }
          user.password = body.password;
        }
        user.updated_at = new Date().toISOString();
        return send(req, res, 200, publicUser(user));
      }
    }
    if (req.method === 'POST' && path === '/auth/v1/logout') {
      if (service.logoutStatus) return authError(req, res, service.logoutStatus, 'unexpected_failure', 'Logout failed');
      if (!user) return authError(req, res, 403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
      for (const [token, entry] of tokens) if (entry.userId === user.id) tokens.delete(token);
      for (const [token, userId] of refreshTokens) if (userId === user.id) refreshTokens.delete(token);
      return send(req, res, 204);
    }
    return authError(req, res, 404, 'not_found', 'Not found');
  }

  async function handleRest(req, res, path, query, body, user) {
    if (db) {
      await pending;
      const table = decodeURIComponent(path.slice('/rest/v1/'.length));
      const answer = await db.handle({ method: req.method, table, query, body, headers: req.headers, user });
      return send(req, res, answer.status, answer.body, answer.headers);
    }
    if (req.method !== 'GET' || path !== '/rest/v1/stripe_connect') {
      return send(req, res, 404, { code: 'PGRST205', message: `Could not find the table '${path.slice(9)}' in the schema cache` });
    }
    if (service.tableMissing) {
      return send(req, res, 404, {
        code: 'PGRST205', details: null, hint: null,
        message: "Could not find the table 'public.stripe_connect' in the schema cache",
      });
    }
    // Row-level rules: a caller without a user sees no rows.
    const rows = user ? service.connectRows.get(user.id) ?? [] : [];
    const columns = (query.get('select') ?? '*').split(',');
    const shaped = rows.map((row) => (columns.includes('*') ? { ...row } : Object.fromEntries(columns.map((c) => [c, row[c] ?? null]))));
    return send(req, res, 200, shaped, { 'Content-Range': `0-${Math.max(shaped.length - 1, 0)}/*` });
  }

  async function handleFunction(req, res, name, body, user) {
    if (!user) return send(req, res, 401, { code: 401, message: 'Invalid JWT' });
    const reply = service.functionReplies.get(name) ?? (await defaultFunctionReply(service, name, user, body));
    return send(req, res, reply.status ?? 200, reply.body);
  }

  const server = createServer(async (req, res) => {
    try {
      if (req.method === 'OPTIONS') return send(req, res, 204);
      const url = new URL(req.url ?? '/', 'http://127.0.0.1');
      const path = url.pathname;
      const body = await readBody(req);
      if (req.headers.apikey !== key) return send(req, res, 401, { message: 'Invalid API key' });
      const user = userOfRequest(req);
      service.requests.push({ method: req.method, path, query: url.search, body: body ?? null, userId: user?.id ?? null });
      if (path.startsWith('/auth/v1/')) return await handleAuth(req, res, path, url.searchParams, body);
      if (path.startsWith('/rest/v1/')) return await handleRest(req, res, path, url.searchParams, body, user);
      if (path.startsWith('/functions/v1/')) return await handleFunction(req, res, decodeURIComponent(path.slice(14)), body, user);
      return send(req, res, 404, { message: 'Not found' });
    } catch (err) {
      return send(req, res, 400, { message: String(err?.message ?? err) });
    }
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });
  service.url = `http://127.0.0.1:${server.address().port}`;
  return service;
}
