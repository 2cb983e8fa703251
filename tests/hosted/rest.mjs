// The stand-in's table requests (/rest/v1/<table>) on a real PostgreSQL server, in the form the
// supabase-js client sends them: select with filters, order, limit and offset; one-row answers
// (single / maybeSingle); insert, upsert with a conflict target, update and delete.
//
// Each request runs in its own transaction as the request's role: "authenticated" with the
// signed-in user's id in request.jwt.claims (read by auth.uid()), or "anon" without a user. So the
// schema's grants and row-level rules decide what a request sees and changes, not this file.
// Answers are built by the server itself (json_agg), so numbers, texts and timestamps come back
// in the same JSON forms the real service gives.

import pg from 'pg';

const RESERVED = new Set(['select', 'order', 'limit', 'offset', 'columns', 'on_conflict']);
const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;
const COMPARISONS = { eq: '=', neq: '<>', gt: '>', gte: '>=', lt: '<', lte: '<=' };

export class RestError extends Error {
  constructor(status, body) {
    super(body.message);
    this.status = status;
    this.body = body;
  }
}

const badRequest = (message, code = 'PGRST100') => new RestError(400, { code, details: null, hint: null, message });

// Names travel inside SQL text, so only plain identifiers are accepted, and always quoted.
function ident(name) {
  const bare = name.length > 1 && name.startsWith('"') && name.endsWith('"') ? name.slice(1, -1) : name;
  if (!IDENTIFIER.test(bare)) throw badRequest(`"${name}" is not a plain column or table name`);
  return `"${bare}"`;
}

function bindable(value) {
  if (value === undefined || value === null) return null;
  if (typeof value === 'object') return JSON.stringify(value);
  return value;
}

// "a,b,\"c,d\"" → ['a', 'b', 'c,d'] (the list of an in.(...) filter)
function listItems(text) {
  const items = [];
  let current = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '\\' && i + 1 < text.length) current += text[++i];
      else if (ch === '"') quoted = false;
      else current += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ',') {
      items.push(current);
      current = '';
    } else current += ch;
  }
  items.push(current);
  return items;
}

function condition(column, raw, params) {
  let text = raw;
  let negate = false;
  if (text.startsWith('not.')) {
    negate = true;
    text = text.slice(4);
  }
  const dot = text.indexOf('.');
  if (dot < 0) throw badRequest(`"${raw}" is not a filter`);
  const op = text.slice(0, dot);
  const value = text.slice(dot + 1);
  const col = ident(column);
  let sql;
  if (op in COMPARISONS) {
    params.push(value);
    sql = `${col} ${COMPARISONS[op]} $${params.length}`;
  } else if (op === 'is') {
    const v = value.toLowerCase();
    if (!['null', 'true', 'false', 'unknown'].includes(v)) throw badRequest(`"${raw}" is not a filter`);
    sql = `${col} is ${v}`;
  } else if (op === 'in') {
    if (!value.startsWith('(') || !value.endsWith(')')) throw badRequest(`"${raw}" is not a filter`);
    params.push(listItems(value.slice(1, -1)));
    sql = `${col} = any($${params.length})`;
  } else {
    throw badRequest(`the filter "${op}" is not supported by the stand-in`);
  }
  return negate ? `not (${sql})` : sql;
}

function whereClause(query, params) {
  const parts = [];
  for (const [key, raw] of query) {
    if (!RESERVED.has(key)) parts.push(condition(key, raw, params));
  }
  return parts.length ? ` where ${parts.join(' and ')}` : '';
}

function selectList(query) {
  const raw = query.get('select') ?? '*';
  return raw
    .split(',')
    .map((c) => (c === '*' ? '*' : ident(c)))
    .join(', ');
}

function orderClause(query) {
  const raw = query.get('order');
  if (!raw) return '';
  const terms = raw.split(',').map((term) => {
    const [column, ...modifiers] = term.split('.');
    let sql = ident(column);
    for (const m of modifiers) {
      if (m === 'asc' || m === 'desc') sql += ` ${m}`;
      else if (m === 'nullsfirst') sql += ' nulls first';
      else if (m === 'nullslast') sql += ' nulls last';
      else throw badRequest(`"${term}" is not an ordering`);
    }
    return sql;
  });
  return ` order by ${terms.join(', ')}`;
}

function count(query, name) {
  const raw = query.get(name);
  if (raw === null) return '';
  if (!/^\d+$/.test(raw)) throw badRequest(`"${raw}" is not a ${name}`);
  return ` ${name} ${raw}`;
}

function preferences(headers) {
  const items = String(headers.prefer ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
  return new Set(items);
}

function insertStatement(table, body, query, prefer, params, upsert) {
  const rows = Array.isArray(body) ? body : [body];
  if (rows.some((r) => r === null || typeof r !== 'object' || Array.isArray(r))) {
    throw badRequest('the body must be an object or a list of objects', 'PGRST102');
  }
  const listed = query.get('columns');
  const columns = listed ? listed.split(',').map((c) => ident(c).slice(1, -1)) : Object.keys(rows[0] ?? {});
  if (!listed) {
    const key = (r) => Object.keys(r).sort().join(',');
    if (rows.some((r) => key(r) !== key(rows[0]))) throw badRequest('All object keys must match', 'PGRST102');
  }
  if (rows.length === 0) return null;
  const missing = prefer.has('missing=default') ? 'default' : 'null';
  let sql;
  if (columns.length === 0) {
    if (rows.length > 1) throw badRequest('several rows without columns are not supported by the stand-in');
    sql = `insert into public.${table} default values`;
  } else {
    const values = rows.map(
      (row) =>
        '(' +
        columns
          .map((c) => {
            if (!Object.hasOwn(row, c)) return missing;
            params.push(bindable(row[c]));
            return `$${params.length}`;
          })
          .join(', ') +
        ')',
    );
    sql = `insert into public.${table} (${columns.map(ident).join(', ')}) values ${values.join(', ')}`;
  }
  if (upsert) {
    const target = query.get('on_conflict');
    if (!target) throw badRequest('the stand-in needs on_conflict for an upsert');
    const conflict = target.split(',').map(ident).join(', ');
    if (prefer.has('resolution=ignore-duplicates') || columns.length === 0) {
      sql += ` on conflict (${conflict}) do nothing`;
    } else {
      sql += ` on conflict (${conflict}) do update set ${columns.map((c) => `${ident(c)} = excluded.${ident(c)}`).join(', ')}`;
    }
  }
  return sql;
}

function updateStatement(table, body, query, params) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) {
    throw badRequest('the body must be an object', 'PGRST102');
  }
  const sets = Object.keys(body).map((c) => {
    params.push(bindable(body[c]));
    return `${ident(c)} = $${params.length}`;
  });
  const where = whereClause(query, params);
  if (sets.length === 0) return `select * from public.${table}${where}`;
  return `update public.${table} set ${sets.join(', ')}${where}`;
}

// Status codes as the service answers database errors.
function statusOf(code, signedIn) {
  if (code === '23503' || code === '23505') return 409;
  if (code === '42501') return signedIn ? 403 : 401;
  if (code === '42P01') return 404;
  if (code === '25006') return 405;
  if (/^(22|23|42|P0)/.test(code)) return 400;
  return 500;
}

function databaseError(err, table, signedIn) {
  if (err instanceof RestError) return err;
  if (typeof err?.code !== 'string' || err.code.length !== 5) throw err;
  if (err.code === '42P01') {
    return new RestError(404, {
      code: 'PGRST205',
      details: null,
      hint: null,
      message: `Could not find the table 'public.${table}' in the schema cache`,
    });
  }
  return new RestError(statusOf(err.code, signedIn), {
    code: err.code,
    details: err.detail ?? null,
    hint: err.hint ?? null,
    message: err.message,
  });
}

/** Opens a pool on the server; `handle` answers one table request, `query` runs SQL as the owner. */
export function openDatabase(connection) {
  const pool = new pg.Pool({
    ...connection,
    max: 8,
    // Ids (bigint) as numbers, as the service's JSON gives them.
    types: { getTypeParser: (oid, format) => (oid === 20 ? Number : pg.types.getTypeParser(oid, format)) },
  });

  async function asRole(user, work) {
    const client = await pool.connect();
    try {
      await client.query('begin');
      const claims = user
        ? { sub: user.id, role: 'authenticated', aud: 'authenticated', email: user.email }
        : { role: 'anon' };
      await client.query("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)", [
        claims.role,
        JSON.stringify(claims),
      ]);
      const answer = await work(client);
      await client.query('commit');
      return answer;
    } catch (err) {
      await client.query('rollback').catch(() => {});
      throw err;
    } finally {
      client.release();
    }
  }

  /** Answers { status, body, headers } for one request on /rest/v1/<table>. */
  async function handle({ method, table, query, body, headers, user }) {
    const prefer = preferences(headers);
    const single = String(headers.accept ?? '').includes('application/vnd.pgrst.object+json');
    try {
      const name = ident(table).slice(1, -1);
      const params = [];
      let statement;
      if (method === 'GET' || method === 'HEAD') {
        statement = `select * from public.${name}${whereClause(query, params)}${orderClause(query)}${count(query, 'limit')}${count(query, 'offset')}`;
      } else if (method === 'POST') {
        const upsert = [...prefer].some((p) => p.startsWith('resolution='));
        statement = insertStatement(name, body, query, prefer, params, upsert);
      } else if (method === 'PATCH') {
        statement = updateStatement(name, body, query, params);
      } else if (method === 'DELETE') {
        statement = `delete from public.${name}${whereClause(query, params)}`;
      } else {
        throw new RestError(405, { code: 'PGRST117', details: null, hint: null, message: `Unsupported HTTP method: ${method}` });
      }
      const columns = selectList(query);
      const reading = method === 'GET' || method === 'HEAD';
      const rows =
        statement === null
          ? []
          : await asRole(user, async (client) => {
              const sql = reading || statement.startsWith('select ')
                ? `select coalesce(json_agg(t), '[]'::json) as body from (select ${columns} from (${statement}) s) t`
                : `with r as (${statement} returning *) select coalesce(json_agg(t), '[]'::json) as body from (select ${columns} from r) t`;
              const found = (await client.query(sql, params)).rows[0].body;
              // A one-row answer that is not exactly one row fails, and a write is then undone.
              if (single && found.length !== 1) {
                throw new RestError(406, {
                  code: 'PGRST116',
                  details: `The result contains ${found.length} rows`,
                  hint: null,
                  message: 'Cannot coerce the result to a single JSON object',
                });
              }
              return found;
            });
      const answer = single ? rows[0] : rows;
      const range = { 'Content-Range': rows.length ? `0-${rows.length - 1}/*` : '*/*' };
      if (reading) return { status: 200, body: answer, headers: range };
      const represent = prefer.has('return=representation');
      if (method === 'POST') return { status: 201, body: represent ? answer : undefined, headers: range };
      return represent ? { status: 200, body: answer, headers: range } : { status: 204, body: undefined, headers: range };
    } catch (err) {
      const failure = databaseError(err, table, !!user);
      return { status: failure.status, body: failure.body, headers: {} };
    }
  }

  return {
    handle,
    /** SQL as the cluster's owner (row-level rules do not apply): answers the rows. */
    async query(sql, params = []) {
      return (await pool.query(sql, params)).rows;
    },
    close: () => {
      // As in the schema tests: clients still closing when the server stops hear its shutdown.
      pool.on('error', () => {});
      return pool.end();
    },
  };
}
