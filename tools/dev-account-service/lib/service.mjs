// The HTTP side: routing, the publishable-key check, CORS and request bodies.
import { createServer } from 'node:http';
import { timingSafeEqual } from 'node:crypto';
import { Store } from './state.mjs';
import * as auth from './auth.mjs';
import { handle_rest, seed_tables } from './rest.mjs';
import { handle_storage } from './storage.mjs';

export const DEFAULTS = {
  port: 54321,
  anon_key: 'vellumora-dev-publishable-key',
  token_lifetime: 3600,
  refresh_reuse_interval: 10,
  link_base: 'vellumora://auth-callback',
  allowed_redirects: [],
  state_file: null,
  seed: null,
  verbose: false,
};

const MAX_BODY_BYTES = 16 * 1024 * 1024;
const ALLOWED_METHODS = 'GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS';
const DEFAULT_ALLOWED_HEADERS =
  'authorization, apikey, content-type, x-client-info, x-supabase-api-version, prefer, accept, accept-profile, content-profile, range, x-upsert, cache-control, x-retry-count';
const EXPOSED_HEADERS = 'Content-Range, X-Supabase-Api-Version, Content-Location, Location, Preference-Applied';

function same_text(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && timingSafeEqual(x, y);
}

// The page of the program ("app://localhost") and, since this service only ever runs for
// development, any other origin too (a front end served by a development server).
function cors_headers(req) {
  const origin = req.headers.origin;
  if (!origin) return {};
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Expose-Headers': EXPOSED_HEADERS,
    Vary: 'Origin',
  };
}

function send(req, res, reply) {
  const headers = { ...cors_headers(req), ...(reply.headers ?? {}) };
  let payload = null;
  if (reply.raw !== undefined && reply.raw !== null) {
    payload = Buffer.isBuffer(reply.raw) ? reply.raw : Buffer.from(String(reply.raw));
  } else if (reply.body !== undefined && reply.body !== null) {
    payload = Buffer.from(JSON.stringify(reply.body));
    headers['Content-Type'] ??= 'application/json; charset=utf-8';
  }
  if (payload !== null && reply.status !== 204) headers['Content-Length'] = payload.length;
  res.writeHead(reply.status, headers);
  res.end(req.method === 'HEAD' || reply.status === 204 ? undefined : payload ?? undefined);
}

function read_body(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(Object.assign(new Error('request body too large'), { too_large: true }));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function decode_path(text) {
  try {
    return text.split('/').map(decodeURIComponent).join('/');
  } catch {
    return null;
  }
}

export function create_service(overrides = {}) {
  const options = { ...DEFAULTS, ...overrides };
  const store = new Store({ file: options.state_file });
  if (!store.restored && options.seed) {
    seed_tables(store, options.seed);
    auth.seed_users(store, options.seed.users, on_user_created);
    store.save();
  }
  const print = options.print ?? ((line) => process.stdout.write(`${line}\n`));
  const log = options.log ?? ((line) => process.stderr.write(`${line}\n`));
  let base_url = null;

  // A learner gets a public profile when the account is made, named after the address.
  function on_user_created(user) {
    const profiles = store.table('profiles');
    if (profiles.some((p) => p.id === user.id)) return;
    const local = user.email.split('@')[0];
    profiles.push({
      id: user.id,
      username: local.toLowerCase().replace(/[^a-z0-9_]/g, '_'),
      display_name: local,
      avatar_url: null,
      updated_at: user.created_at,
    });
  }

  async function route(req, url, body) {
    const ctx = {
      req,
      url,
      method: req.method,
      body,
      store,
      options,
      base_url,
      now: () => Date.now(),
      print,
      on_user_created,
      json_body() {
        if (body.length === 0) return { error: auth.auth_error(400, 'bad_json', 'Request body is empty') };
        try {
          return { value: JSON.parse(body.toString('utf8')) };
        } catch {
          return { error: auth.auth_error(400, 'bad_json', 'Could not parse request body as JSON') };
        }
      },
    };
    const path = url.pathname;

    if (path === '/health') return { status: 200, body: { name: 'vellumora-dev-account-service' } };
    // Addresses a browser opens: they carry no key.
    if (path === '/auth/return' && req.method === 'GET') return auth.handle_return(ctx);
    if (path === '/auth/v1/authorize' && req.method === 'GET') return auth.handle_authorize(ctx);

    const key = req.headers.apikey;
    if (typeof key !== 'string' || key === '') return { status: 401, body: { message: 'No API key found in request' } };
    if (!same_text(key, options.anon_key)) return { status: 401, body: { message: 'Invalid API key' } };

    if (path.startsWith('/auth/v1/')) {
      const endpoint = `${req.method} ${path.slice('/auth/v1'.length)}`;
      switch (endpoint) {
        case 'POST /otp':
          return auth.handle_otp(ctx);
        case 'POST /token':
          return auth.handle_token(ctx);
        case 'GET /user':
          return auth.handle_user(ctx);
        case 'POST /logout':
          return auth.handle_logout(ctx);
        default:
          return auth.auth_error(404, 'not_found', `${endpoint} is not offered by the development account service`);
      }
    }

    const who = auth.resolve_bearer(ctx);
    if (path.startsWith('/rest/v1/')) {
      if (who.error) {
        return who.error === 'expired'
          ? { status: 401, body: { code: 'PGRST303', details: null, hint: null, message: 'JWT expired' } }
          : { status: 401, body: { code: 'PGRST301', details: null, hint: null, message: 'JWT could not be verified' } };
      }
      const table = decode_path(path.slice('/rest/v1/'.length));
      return handle_rest(ctx, table ?? '', who);
    }
    if (path.startsWith('/storage/v1/object/')) {
      const rest = decode_path(path.slice('/storage/v1/object/'.length));
      if (rest === null) return { status: 400, body: { statusCode: '400', error: 'InvalidKey', message: 'Invalid key' } };
      return handle_storage(ctx, rest, who);
    }
    return { status: 404, body: { message: `no route for ${req.method} ${path}` } };
  }

  const server = createServer(async (req, res) => {
    let reply;
    try {
      if (req.method === 'OPTIONS') {
        reply = {
          status: 204,
          headers: {
            'Access-Control-Allow-Methods': ALLOWED_METHODS,
            'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] || DEFAULT_ALLOWED_HEADERS,
            'Access-Control-Max-Age': '86400',
          },
        };
      } else {
        const url = new URL(req.url, 'http://127.0.0.1');
        const body = await read_body(req);
        reply = await route(req, url, body);
      }
    } catch (error) {
      if (error.too_large) {
        reply = { status: 413, body: { message: 'request body too large' } };
      } else {
        log(`internal error on ${req.method} ${req.url?.split('?')[0]}: ${error.stack ?? error}`);
        reply = { status: 500, body: { message: 'internal error of the development account service' } };
      }
    }
    // Only the path is logged: queries and bodies may carry sign-in codes and tokens.
    if (options.verbose) log(`${req.method} ${req.url?.split('?')[0]} -> ${reply.status}`);
    if (!res.headersSent) send(req, res, reply);
  });

  return {
    store,
    options,
    get url() {
      return base_url;
    },
    listen(port = options.port) {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => {
          server.off('error', reject);
          base_url = `http://127.0.0.1:${server.address().port}`;
          resolve(base_url);
        });
      });
    },
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}
