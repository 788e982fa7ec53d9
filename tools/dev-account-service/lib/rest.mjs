// Rows of the account service through a small part of the PostgREST protocol: filters (eq, neq,
// gt, gte, lt, lte, in, is, like, ilike, each optionally negated with not.), select lists with
// embedded related rows, order, limit and offset, exact counts, insert and upsert, update and
// delete. Every learner may read every row; a learner writes only the rows that carry their own
// user id, as row-level security on the hosted service would allow.
import { randomUUID } from 'node:crypto';

const UUID_FORM = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// Column types: uuid, text, int, real, bool, time (an ISO time stamp).
export const TABLES = {
  profiles: {
    columns: { id: 'uuid', username: 'text', display_name: 'text', avatar_url: 'text', updated_at: 'time' },
    key: ['id'],
    owner: 'id',
  },
  user_stats: {
    columns: {
      uid: 'uuid',
      xp: 'int',
      level: 'int',
      badge_count: 'int',
      best_streak: 'int',
      weekly_xp: 'int',
      week_key: 'text',
      updated_at: 'time',
    },
    key: ['uid'],
    owner: 'uid',
    defaults: { xp: () => 0, level: () => 1, badge_count: () => 0, best_streak: () => 0, weekly_xp: () => 0 },
  },
  follows: {
    columns: { follower_id: 'uuid', followee_id: 'uuid', created_at: 'time' },
    key: ['follower_id', 'followee_id'],
    owner: 'follower_id',
    defaults: { created_at: () => new Date().toISOString() },
  },
  league_members: {
    columns: { uid: 'uuid', week_key: 'text', tier: 'int', cohort: 'int', outcome: 'text', final_rank: 'int' },
    key: ['uid', 'week_key'],
    owner: 'uid',
    checks: {
      tier: (v) => v === null || (v >= 0 && v <= 4),
      outcome: (v) => v === null || ['promoted', 'demoted', 'stayed'].includes(v),
    },
  },
  subtitles: {
    columns: {
      id: 'uuid',
      owner_id: 'uuid',
      title: 'text',
      description: 'text',
      source_title: 'text',
      source_url: 'text',
      language: 'text',
      format: 'text',
      visibility: 'text',
      storage_path: 'text',
      cue_count: 'int',
      duration_sec: 'int',
      study_note: 'text',
      copyright_attested_at: 'time',
      created_at: 'time',
    },
    key: ['id'],
    owner: 'owner_id',
    defaults: { id: () => randomUUID(), created_at: () => new Date().toISOString() },
    checks: { visibility: (v) => v === null || ['public', 'unlisted', 'private'].includes(v) },
  },
};

// Related rows a select list may embed: from a table, by the name of the other table, the
// column pairs that join them and whether there is at most one related row.
const RELATIONS = {
  user_stats: {
    profiles: [{ local: 'uid', remote: 'id', one: true }],
    league_members: [{ local: 'uid', remote: 'uid', one: false }],
  },
  league_members: {
    profiles: [{ local: 'uid', remote: 'id', one: true }],
    user_stats: [{ local: 'uid', remote: 'uid', one: true }],
  },
  follows: {
    profiles: [
      { local: 'followee_id', remote: 'id', one: true },
      { local: 'follower_id', remote: 'id', one: true },
    ],
    user_stats: [
      { local: 'followee_id', remote: 'uid', one: true },
      { local: 'follower_id', remote: 'uid', one: true },
    ],
  },
  profiles: {
    user_stats: [{ local: 'id', remote: 'uid', one: true }],
    league_members: [{ local: 'id', remote: 'uid', one: false }],
  },
  subtitles: {
    profiles: [{ local: 'owner_id', remote: 'id', one: true }],
  },
};

class RestError extends Error {
  constructor(status, code, message, details = null, hint = null) {
    super(message);
    this.status = status;
    this.reply = { code, details, hint, message };
  }
}

function fail(status, code, message, details = null, hint = null) {
  throw new RestError(status, code, message, details, hint);
}

function table_def(name) {
  const def = TABLES[name];
  if (!def) fail(404, 'PGRST205', `Could not find the table 'public.${name}' in the schema cache`);
  return def;
}

function column_type(table, column) {
  const type = TABLES[table].columns[column];
  if (!type) fail(400, '42703', `column ${table}.${column} does not exist`);
  return type;
}

function bad_input(type, value) {
  const names = { int: 'integer', real: 'double precision', uuid: 'uuid', bool: 'boolean', time: 'timestamp with time zone' };
  fail(400, '22P02', `invalid input syntax for type ${names[type] ?? type}: "${value}"`);
}

// A value as the column stores it: from a JSON body, or (text) from a filter in the address.
function coerce(type, value) {
  if (value === null || value === undefined) return null;
  switch (type) {
    case 'int': {
      const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
      if (typeof n !== 'number' || !Number.isSafeInteger(n)) bad_input(type, value);
      return n;
    }
    case 'real': {
      const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
      if (typeof n !== 'number' || !Number.isFinite(n)) bad_input(type, value);
      return n;
    }
    case 'bool':
      if (value === true || value === 'true') return true;
      if (value === false || value === 'false') return false;
      return bad_input(type, value);
    case 'uuid':
      if (typeof value !== 'string' || !UUID_FORM.test(value)) bad_input(type, value);
      return value.toLowerCase();
    case 'time': {
      const ms = typeof value === 'string' ? Date.parse(value) : NaN;
      if (Number.isNaN(ms)) bad_input(type, value);
      return new Date(ms).toISOString();
    }
    default:
      if (typeof value === 'object') return JSON.stringify(value);
      return String(value);
  }
}

// Postgres order: nulls count as larger than every value.
function compare(a, b) {
  if (a === b) return 0;
  if (a === null) return 1;
  if (b === null) return -1;
  return a < b ? -1 : 1;
}

// ---- the address: select lists, filters, order ----

function split_top_level(text) {
  const parts = [];
  let depth = 0;
  let quoted = false;
  let current = '';
  for (const c of text) {
    if (c === '"') quoted = !quoted;
    if (!quoted && c === '(') depth += 1;
    if (!quoted && c === ')') depth -= 1;
    if (!quoted && depth === 0 && c === ',') {
      parts.push(current);
      current = '';
    } else {
      current += c;
    }
  }
  if (depth !== 0 || quoted) fail(400, 'PGRST100', `failed to parse select parameter (${text})`);
  parts.push(current);
  return parts.filter((p) => p !== '');
}

// "alias:profiles!hint(username,display_name)" or "alias:column::cast" or "*".
function parse_select(text, table) {
  const items = [];
  for (const part of split_top_level(text)) {
    const open = part.indexOf('(');
    let head = open >= 0 ? part.slice(0, open) : part;
    let alias = null;
    // "alias:name", but not the cast in "name::text".
    const aliased = /^([^:]+):(?!:)(.+)$/.exec(head);
    if (aliased) {
      alias = aliased[1];
      head = aliased[2];
    }
    if (open >= 0) {
      if (!part.endsWith(')')) fail(400, 'PGRST100', `failed to parse select parameter (${text})`);
      const [name, ...hints] = head.split('!');
      const inner = hints.includes('inner');
      const hint = hints.find((h) => h !== 'inner' && h !== 'left') ?? null;
      const relation = find_relation(table, name, hint);
      const columns = parse_select(part.slice(open + 1, -1) || '*', name);
      items.push({ kind: 'embed', name, alias: alias ?? name, relation, inner, columns });
    } else if (head === '*') {
      items.push({ kind: 'all' });
    } else {
      const column = head.split('::')[0];
      if (column.includes('->')) fail(400, 'PGRST100', `JSON paths are not supported here (${column})`);
      column_type(table, column);
      items.push({ kind: 'column', column, alias: alias ?? column });
    }
  }
  return items;
}

function find_relation(table, other, hint) {
  table_def(other);
  const candidates = RELATIONS[table]?.[other] ?? [];
  const matching = hint ? candidates.filter((r) => hint === r.local || hint.includes(`_${r.local}_`) || hint.endsWith(`_${r.local}`)) : candidates;
  if (matching.length === 0) {
    fail(400, 'PGRST200', `Could not find a relationship between '${table}' and '${other}' in the schema cache`);
  }
  if (matching.length > 1) {
    fail(300, 'PGRST201', `Could not embed because more than one relationship was found for '${table}' and '${other}'`, null,
      `Try naming the column to join on, for example '${other}!${matching[0].local}'`);
  }
  return matching[0];
}

function project(store, table, row, items) {
  const out = {};
  for (const item of items) {
    if (item.kind === 'all') {
      for (const column of Object.keys(TABLES[table].columns)) out[column] = row[column] ?? null;
    } else if (item.kind === 'column') {
      out[item.alias] = row[item.column] ?? null;
    }
  }
  for (const item of items) {
    if (item.kind !== 'embed') continue;
    const { local, remote, one } = item.relation;
    const related = store.table(item.name).filter((r) => row[local] !== null && r[remote] === row[local]);
    const shaped = related.map((r) => project(store, item.name, r, item.columns));
    out[item.alias] = one ? (shaped[0] ?? null) : shaped;
  }
  return out;
}

function embeds_present(row, items) {
  return items.every((item) => {
    if (item.kind !== 'embed' || !item.inner) return true;
    const value = row[item.alias];
    return Array.isArray(value) ? value.length > 0 : value !== null;
  });
}

function parse_list(text) {
  if (!text.startsWith('(') || !text.endsWith(')')) fail(400, 'PGRST100', `failed to parse list (${text})`);
  const body = text.slice(1, -1);
  const values = [];
  let current = '';
  let quoted = false;
  let escaped = false;
  let was_quoted = false;
  for (const c of body) {
    if (escaped) {
      current += c;
      escaped = false;
    } else if (quoted && c === '\\') {
      escaped = true;
    } else if (c === '"') {
      quoted = !quoted;
      was_quoted = true;
    } else if (c === ',' && !quoted) {
      values.push(was_quoted ? current : current.trim());
      current = '';
      was_quoted = false;
    } else {
      current += c;
    }
  }
  if (body !== '' || was_quoted) values.push(was_quoted ? current : current.trim());
  return values;
}

function like_pattern(pattern, flags) {
  const source = pattern
    .split('')
    .map((c) => (c === '*' || c === '%' ? '.*' : c === '_' ? '.' : c.replace(/[.+?^${}()|[\]\\]/g, '\\$&')))
    .join('');
  return new RegExp(`^${source}$`, flags);
}

const RESERVED = new Set(['select', 'order', 'limit', 'offset', 'on_conflict', 'columns']);

function parse_filters(table, params) {
  const filters = [];
  for (const [column, expression] of params) {
    if (RESERVED.has(column)) continue;
    if (column === 'or' || column === 'and' || column.includes('.')) {
      fail(400, 'PGRST100', `the filter "${column}" is not supported by the development account service`);
    }
    const type = column_type(table, column);
    let rest = expression;
    let negate = false;
    if (rest.startsWith('not.')) {
      negate = true;
      rest = rest.slice(4);
    }
    const dot = rest.indexOf('.');
    if (dot < 0) fail(400, 'PGRST100', `failed to parse filter (${expression})`);
    const op = rest.slice(0, dot);
    const operand = rest.slice(dot + 1);
    let test;
    switch (op) {
      case 'eq':
      case 'neq':
      case 'gt':
      case 'gte':
      case 'lt':
      case 'lte': {
        const value = coerce(type, operand);
        test = (v) => {
          if (v === null) return false;
          const c = compare(v, value);
          return { eq: c === 0, neq: c !== 0, gt: c > 0, gte: c >= 0, lt: c < 0, lte: c <= 0 }[op];
        };
        break;
      }
      case 'in': {
        const values = parse_list(operand).map((v) => coerce(type, v));
        test = (v) => v !== null && values.some((x) => compare(v, x) === 0);
        break;
      }
      case 'is': {
        const wanted = { null: null, true: true, false: false }[operand.toLowerCase()];
        if (wanted === undefined) fail(400, 'PGRST100', `failed to parse filter (${expression})`);
        test = (v) => (v ?? null) === wanted;
        break;
      }
      case 'like':
      case 'ilike': {
        const regex = like_pattern(operand, op === 'ilike' ? 'i' : '');
        test = (v) => v !== null && regex.test(String(v));
        break;
      }
      default:
        fail(400, 'PGRST100', `the operator "${op}" is not supported by the development account service`);
    }
    // Like SQL, a negated test is false on a null value (except for "is").
    filters.push((row) => {
      const v = row[column] ?? null;
      if (negate) return op === 'is' ? !test(v) : v !== null && !test(v);
      return test(v);
    });
  }
  return filters;
}

function parse_order(table, text) {
  if (!text) return [];
  return text.split(',').map((term) => {
    const [column, ...modifiers] = term.split('.');
    if (column.includes('(')) fail(400, 'PGRST100', `ordering by embedded rows is not supported (${term})`);
    column_type(table, column);
    let descending = false;
    let nulls_first = null;
    for (const m of modifiers) {
      if (m === 'desc') descending = true;
      else if (m === 'asc') descending = false;
      else if (m === 'nullsfirst') nulls_first = true;
      else if (m === 'nullslast') nulls_first = false;
      else fail(400, 'PGRST100', `failed to parse order (${term})`);
    }
    // Postgres puts nulls last going up and first going down unless told otherwise.
    if (nulls_first === null) nulls_first = descending;
    return { column, descending, nulls_first };
  });
}

function sort_rows(rows, order) {
  if (order.length === 0) return rows;
  return [...rows].sort((a, b) => {
    for (const { column, descending, nulls_first } of order) {
      const x = a[column] ?? null;
      const y = b[column] ?? null;
      if (x === y) continue;
      if (x === null) return nulls_first ? -1 : 1;
      if (y === null) return nulls_first ? 1 : -1;
      const c = compare(x, y);
      return descending ? -c : c;
    }
    return 0;
  });
}

function non_negative(name, text) {
  if (text === null) return null;
  if (!/^\d+$/.test(text)) fail(400, 'PGRST100', `"${text}" is not a valid ${name}`);
  return Number(text);
}

function parse_prefer(header) {
  const prefer = {};
  for (const part of (header ?? '').split(',')) {
    const [key, value] = part.trim().split('=');
    if (key) prefer[key.trim()] = (value ?? '').trim();
  }
  return prefer;
}

// ---- writes ----

function require_user(who, table, action) {
  if (who.role !== 'authenticated') fail(401, '42501', `permission denied for table ${table}`, null, `Sign in to ${action} rows`);
  return who.user_id;
}

function row_security(table) {
  return new RestError(403, '42501', `new row violates row-level security policy for table "${table}"`);
}

function key_of(def, row) {
  return JSON.stringify(def.key.map((k) => row[k]));
}

function check_row(table, def, row) {
  for (const column of Object.keys(def.columns)) {
    if (def.key.includes(column) && row[column] === null) {
      fail(400, '23502', `null value in column "${column}" of relation "${table}" violates not-null constraint`);
    }
    const check = def.checks?.[column];
    if (check && !check(row[column])) {
      fail(400, '23514', `new row for relation "${table}" violates check constraint "${table}_${column}_check"`);
    }
  }
}

// Builds a full row from one object of an insert body. Columns named in the request but absent
// from this object become null (or their default with missing=default); columns not named at
// all take their default.
function build_row(table, def, input, named, missing_default, user_id) {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) {
    fail(400, 'PGRST102', 'All object keys must match');
  }
  for (const column of Object.keys(input)) {
    if (!def.columns[column]) {
      fail(400, 'PGRST204', `Could not find the '${column}' column of '${table}' in the schema cache`);
    }
  }
  const row = {};
  for (const [column, type] of Object.entries(def.columns)) {
    const given = Object.hasOwn(input, column);
    if (given) row[column] = coerce(type, input[column]);
    else if (named.has(column) && !missing_default) row[column] = null;
    else row[column] = def.defaults?.[column]?.() ?? null;
  }
  // The owner column defaults to the signed-in learner, as a default of auth.uid() would.
  if (!named.has(def.owner) || (!Object.hasOwn(input, def.owner) && missing_default)) row[def.owner] = user_id;
  if (row[def.owner] !== user_id) throw row_security(table);
  check_row(table, def, row);
  return row;
}

function insert(ctx, table, def, who, body, prefer) {
  const user_id = require_user(who, table, 'add');
  const inputs = Array.isArray(body) ? body : [body];
  const columns_param = ctx.url.searchParams.get('columns');
  const named = new Set(
    columns_param !== null
      ? columns_param.split(',').map((c) => c.trim().replace(/^"|"$/g, ''))
      : inputs.flatMap((input) => (input && typeof input === 'object' ? Object.keys(input) : [])),
  );
  const missing_default = prefer.missing === 'default';
  const resolution = prefer.resolution ?? null;
  let conflict_key = def.key;
  const on_conflict = ctx.url.searchParams.get('on_conflict');
  if (on_conflict !== null) {
    const wanted = on_conflict.split(',').map((c) => c.trim()).sort();
    if (JSON.stringify(wanted) !== JSON.stringify([...def.key].sort())) {
      fail(400, '42P10', 'there is no unique or exclusion constraint matching the ON CONFLICT columns');
    }
    conflict_key = def.key;
  }
  const rows = ctx.store.table(table);
  const built = inputs.map((input) => build_row(table, def, input, named, missing_default, user_id));
  // All rows are checked before any is stored, so a failing request changes nothing.
  const plan = [];
  const seen = new Set();
  for (const row of built) {
    const key = key_of({ key: conflict_key }, row);
    if (seen.has(key)) fail(400, '21000', 'ON CONFLICT DO UPDATE command cannot affect row a second time');
    seen.add(key);
    const existing = rows.find((r) => key_of({ key: conflict_key }, r) === key);
    if (!existing) {
      plan.push({ kind: 'add', row });
    } else if (resolution === 'merge-duplicates') {
      if (existing[def.owner] !== user_id) throw row_security(table);
      const merged = { ...existing };
      for (const column of named) if (Object.hasOwn(def.columns, column)) merged[column] = row[column];
      check_row(table, def, merged);
      plan.push({ kind: 'replace', existing, row: merged });
    } else if (resolution === 'ignore-duplicates') {
      continue;
    } else {
      fail(409, '23505', `duplicate key value violates unique constraint "${table}_pkey"`,
        `Key (${conflict_key.join(', ')})=(${conflict_key.map((k) => row[k]).join(', ')}) already exists.`);
    }
  }
  const written = [];
  for (const step of plan) {
    if (step.kind === 'add') rows.push(step.row);
    else rows[rows.indexOf(step.existing)] = step.row;
    written.push(step.row);
  }
  ctx.store.save();
  return { status: 201, rows: written };
}

function update(ctx, table, def, who, body, filters) {
  const user_id = require_user(who, table, 'change');
  if (filters.length === 0) fail(400, '21000', 'UPDATE requires a WHERE clause');
  if (body === null || typeof body !== 'object' || Array.isArray(body)) fail(400, 'PGRST102', 'Empty or invalid json');
  const changes = {};
  for (const [column, value] of Object.entries(body)) {
    if (!def.columns[column]) fail(400, 'PGRST204', `Could not find the '${column}' column of '${table}' in the schema cache`);
    changes[column] = coerce(def.columns[column], value);
  }
  const rows = ctx.store.table(table);
  const targets = rows.filter((r) => r[def.owner] === user_id && filters.every((f) => f(r)));
  const updated = targets.map((r) => {
    const next = { ...r, ...changes };
    if (next[def.owner] !== user_id) throw row_security(table);
    check_row(table, def, next);
    return next;
  });
  targets.forEach((r, i) => {
    rows[rows.indexOf(r)] = updated[i];
  });
  ctx.store.save();
  return { status: 200, rows: updated };
}

function remove(ctx, table, def, who, filters) {
  const user_id = require_user(who, table, 'delete');
  // As on the hosted service, a delete must say which rows it means.
  if (filters.length === 0) fail(400, '21000', 'DELETE requires a WHERE clause');
  const rows = ctx.store.table(table);
  const removed = rows.filter((r) => r[def.owner] === user_id && filters.every((f) => f(r)));
  ctx.store.data.tables[table] = rows.filter((r) => !removed.includes(r));
  ctx.store.save();
  return { status: 200, rows: removed };
}

// ---- the request ----

function respond(ctx, table, result, prefer, select_text, total = null, offset = 0) {
  const accept = ctx.req.headers.accept ?? '';
  const single = accept.includes('application/vnd.pgrst.object+json');
  const items = parse_select(select_text ?? '*', table);
  const shaped = result.rows.map((row) => project(ctx.store, table, row, items)).filter((row) => embeds_present(row, items));
  const headers = { 'Content-Type': 'application/json; charset=utf-8' };
  const count = total ?? shaped.length;
  headers['Content-Range'] = shaped.length === 0 ? `*/${prefer.count ? count : '*'}` : `${offset}-${offset + shaped.length - 1}/${prefer.count ? count : '*'}`;
  const is_read = ctx.method === 'GET' || ctx.method === 'HEAD';
  if (!is_read && prefer.return !== 'representation') {
    return { status: result.status === 201 ? 201 : 204, headers, raw: '' };
  }
  if (single) {
    if (shaped.length !== 1) {
      fail(406, 'PGRST116', 'JSON object requested, multiple (or no) rows returned',
        `The result contains ${shaped.length} rows`);
    }
    return { status: result.status, headers, body: shaped[0] };
  }
  return { status: result.status, headers, body: shaped };
}

// Seed rows go through the same checks as written rows, without the owner test.
export function seed_tables(store, seed) {
  for (const [table, inputs] of Object.entries(seed?.tables ?? {})) {
    const def = table_def(table);
    if (!Array.isArray(inputs)) throw new Error(`seed table ${table} is not a list of rows`);
    for (const input of inputs) {
      const row = {};
      for (const [column, type] of Object.entries(def.columns)) {
        row[column] = Object.hasOwn(input, column) ? coerce(type, input[column]) : def.defaults?.[column]?.() ?? null;
      }
      check_row(table, def, row);
      store.table(table).push(row);
    }
  }
}

export function handle_rest(ctx, table, who) {
  try {
    const def = table_def(table);
    const params = [...ctx.url.searchParams];
    const filters = parse_filters(table, params);
    const prefer = parse_prefer(ctx.req.headers.prefer);
    const select_text = ctx.url.searchParams.get('select');
    if (select_text !== null) parse_select(select_text, table);
    switch (ctx.method) {
      case 'GET':
      case 'HEAD': {
        const matched = ctx.store.table(table).filter((r) => filters.every((f) => f(r)));
        const sorted = sort_rows(matched, parse_order(table, ctx.url.searchParams.get('order')));
        const offset = non_negative('offset', ctx.url.searchParams.get('offset')) ?? 0;
        const limit = non_negative('limit', ctx.url.searchParams.get('limit'));
        const page = sorted.slice(offset, limit === null ? undefined : offset + limit);
        const reply = respond(ctx, table, { status: 200, rows: page }, prefer, select_text, sorted.length, offset);
        return ctx.method === 'HEAD' ? { ...reply, body: undefined, raw: '' } : reply;
      }
      case 'POST': {
        const body = ctx.json_body();
        if (body.error) fail(400, 'PGRST102', 'Empty or invalid json');
        return respond(ctx, table, insert(ctx, table, def, who, body.value, prefer), prefer, select_text);
      }
      case 'PATCH': {
        const body = ctx.json_body();
        if (body.error) fail(400, 'PGRST102', 'Empty or invalid json');
        return respond(ctx, table, update(ctx, table, def, who, body.value, filters), prefer, select_text);
      }
      case 'DELETE':
        return respond(ctx, table, remove(ctx, table, def, who, filters), prefer, select_text);
      default:
        fail(405, 'PGRST117', `Unsupported HTTP method: ${ctx.method}`);
    }
  } catch (error) {
    if (error instanceof RestError) return { status: error.status, body: error.reply };
    throw error;
  }
  return null;
}
