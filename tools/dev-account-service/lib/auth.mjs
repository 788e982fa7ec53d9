// Sign-in: one-time e-mail links and provider sign-in, both finished by a PKCE code exchange,
// rotating refresh tokens, the current user and sign-out.
import { createHash, randomUUID } from 'node:crypto';
import { digest, random_token } from './state.mjs';
import { encode_jwt, decode_jwt } from './jwt.mjs';

export const PROVIDERS = new Set(['kakao', 'google', 'apple']);

// How long a sign-in code may wait for its exchange.
const CODE_LIFETIME_MS = 10 * 60 * 1000;
const VERIFIER_FORM = /^[A-Za-z0-9\-._~]{43,128}$/;
const EMAIL_FORM = /^[^\s@]+@[^\s@]+$/;

export function auth_error(status, code, message) {
  return {
    status,
    headers: { 'X-Supabase-Api-Version': '2024-01-01' },
    body: { code, error_code: code, msg: message },
  };
}

function iso(ms) {
  return new Date(ms).toISOString();
}

function find_or_create_user(ctx, email, provider, metadata, may_create) {
  const { store } = ctx;
  const existing = store.user_by_email(email);
  if (existing) {
    if (!existing.app_metadata.providers.includes(provider)) {
      existing.app_metadata.providers.push(provider);
    }
    return existing;
  }
  if (!may_create) return null;
  const user = new_user(randomUUID(), email, provider, metadata, iso(ctx.now()));
  store.data.users[user.id] = user;
  ctx.on_user_created(user);
  return user;
}

function new_user(id, email, provider, metadata, now) {
  return {
    id,
    aud: 'authenticated',
    role: 'authenticated',
    email: email.toLowerCase(),
    email_confirmed_at: null,
    phone: '',
    confirmed_at: null,
    last_sign_in_at: null,
    app_metadata: { provider, providers: [provider] },
    user_metadata: metadata && typeof metadata === 'object' ? { ...metadata } : {},
    identities: [],
    created_at: now,
    updated_at: now,
    is_anonymous: false,
  };
}

// Seed accounts ({"users": [{id, email}]}): a learner who later signs in with that address gets
// that fixed id, so seed rows can name the learner.
export function seed_users(store, users, on_created, now = new Date().toISOString()) {
  if (users === undefined) return;
  if (!Array.isArray(users)) throw new Error('seed users is not a list');
  for (const u of users) {
    if (!u || typeof u.id !== 'string' || !/^[0-9a-f-]{36}$/i.test(u.id) || typeof u.email !== 'string' || !u.email.includes('@')) {
      throw new Error('a seed user needs an id (uuid) and an email');
    }
    if (store.data.users[u.id] || store.user_by_email(u.email)) throw new Error(`seed user ${u.email} is given twice`);
    const user = new_user(u.id.toLowerCase(), u.email, 'email', {}, now);
    store.data.users[user.id] = user;
    on_created(user);
  }
}

// A PKCE attempt: the code the link or redirect carries, bound to the challenge it was started with.
function start_flow(ctx, user, provider, challenge, method) {
  const { flows } = ctx.store.data;
  const now = ctx.now();
  for (const [key, flow] of Object.entries(flows)) {
    if (now - flow.created_at_ms > CODE_LIFETIME_MS) delete flows[key];
  }
  const code = randomUUID();
  flows[digest(code)] = {
    user_id: user.id,
    provider,
    challenge,
    method,
    created_at_ms: now,
  };
  return code;
}

// Checks the challenge fields of a request that starts a sign-in. Answers the normalised
// method, or an error reply.
function check_challenge(challenge, method) {
  if (typeof challenge !== 'string' || challenge === '') {
    return { error: auth_error(400, 'validation_failed', 'PKCE flow required: code_challenge is missing') };
  }
  const normalised = typeof method === 'string' ? method.toLowerCase() : '';
  if (normalised !== 's256' && normalised !== 'plain') {
    return { error: auth_error(400, 'validation_failed', 'Unsupported code challenge method') };
  }
  if (normalised === 's256' && !/^[A-Za-z0-9_-]{43}$/.test(challenge)) {
    return { error: auth_error(400, 'validation_failed', 'Invalid code challenge') };
  }
  if (normalised === 'plain' && !VERIFIER_FORM.test(challenge)) {
    return { error: auth_error(400, 'validation_failed', 'Invalid code challenge') };
  }
  return { method: normalised };
}

function verifier_matches(flow, verifier) {
  if (typeof verifier !== 'string' || !VERIFIER_FORM.test(verifier)) return false;
  if (flow.method === 'plain') return verifier === flow.challenge;
  return createHash('sha256').update(verifier).digest('base64url') === flow.challenge;
}

function mint_refresh_token(ctx, session_id) {
  const token = random_token(24);
  ctx.store.data.refresh_tokens[digest(token)] = {
    session_id,
    revoked_at_ms: null,
  };
  ctx.store.data.sessions[session_id].current = digest(token);
  return token;
}

function session_reply(ctx, user, session_id, refresh_token) {
  const session = ctx.store.data.sessions[session_id];
  const iat = Math.floor(ctx.now() / 1000);
  const lifetime = ctx.options.token_lifetime;
  const claims = {
    aud: 'authenticated',
    exp: iat + lifetime,
    iat,
    iss: `${ctx.base_url}/auth/v1`,
    sub: user.id,
    email: user.email,
    phone: '',
    app_metadata: user.app_metadata,
    user_metadata: user.user_metadata,
    role: 'authenticated',
    aal: 'aal1',
    amr: [{ method: session.method, timestamp: Math.floor(session.created_at_ms / 1000) }],
    session_id,
    is_anonymous: false,
  };
  return {
    status: 200,
    body: {
      access_token: encode_jwt(claims, ctx.store.data.jwt_secret),
      token_type: 'bearer',
      expires_in: lifetime,
      expires_at: iat + lifetime,
      refresh_token,
      user,
    },
  };
}

function drop_session(store, session_id) {
  delete store.data.sessions[session_id];
  for (const [key, token] of Object.entries(store.data.refresh_tokens)) {
    if (token.session_id === session_id) delete store.data.refresh_tokens[key];
  }
}

// POST /auth/v1/otp: sends (here: prints) a one-time sign-in link.
export function handle_otp(ctx) {
  const body = ctx.json_body();
  if (body.error) return body.error;
  const { email, create_user: create = true, data, code_challenge, code_challenge_method } = body.value;
  if (typeof email !== 'string' || email.length > 254 || !EMAIL_FORM.test(email)) {
    return auth_error(400, 'validation_failed', 'Unable to validate email address: invalid format');
  }
  const challenge = check_challenge(code_challenge, code_challenge_method);
  if (challenge.error) return challenge.error;
  const user = find_or_create_user(ctx, email, 'email', data, create !== false);
  if (!user) return auth_error(422, 'otp_disabled', 'Signups not allowed for otp');
  const code = start_flow(ctx, user, 'email', code_challenge, challenge.method);
  ctx.store.save();
  const link = new URL(ctx.options.link_base);
  link.searchParams.set('code', code);
  ctx.print(`SIGN-IN LINK: ${link.href}`);
  return { status: 200, body: {} };
}

function exchange_code(ctx, body) {
  const { auth_code, code_verifier } = body;
  if (typeof auth_code !== 'string' || auth_code === '' || typeof code_verifier !== 'string' || code_verifier === '') {
    return auth_error(400, 'validation_failed', 'invalid request: both auth code and code verifier should be non-empty');
  }
  const { flows, users } = ctx.store.data;
  const key = digest(auth_code);
  const flow = flows[key];
  if (!flow) return auth_error(404, 'flow_state_not_found', 'invalid flow state, no valid flow state found');
  // A code is spent by its first exchange, right or wrong, so it cannot be tried again.
  delete flows[key];
  ctx.store.save();
  if (ctx.now() - flow.created_at_ms > CODE_LIFETIME_MS) {
    return auth_error(400, 'flow_state_expired', 'invalid flow state, flow state has expired');
  }
  if (!verifier_matches(flow, code_verifier)) {
    return auth_error(403, 'bad_code_verifier', 'code challenge does not match previously saved code verifier');
  }
  const user = users[flow.user_id];
  if (!user) return auth_error(404, 'user_not_found', 'User not found');
  const now = iso(ctx.now());
  if (flow.provider === 'email' && !user.email_confirmed_at) {
    user.email_confirmed_at = now;
    user.confirmed_at = now;
  }
  user.last_sign_in_at = now;
  user.updated_at = now;
  const session_id = randomUUID();
  ctx.store.data.sessions[session_id] = {
    user_id: user.id,
    method: flow.provider === 'email' ? 'otp' : 'oauth',
    created_at_ms: ctx.now(),
    current: null,
  };
  const refresh_token = mint_refresh_token(ctx, session_id);
  ctx.store.save();
  return session_reply(ctx, user, session_id, refresh_token);
}

function refresh(ctx, body) {
  const { refresh_token } = body;
  if (typeof refresh_token !== 'string' || refresh_token === '') {
    return auth_error(400, 'validation_failed', 'refresh_token required');
  }
  const { refresh_tokens, sessions, users } = ctx.store.data;
  const not_found = auth_error(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
  const key = digest(refresh_token);
  const token = refresh_tokens[key];
  const session = token && sessions[token.session_id];
  const user = session && users[session.user_id];
  if (!user) return not_found;
  const now = ctx.now();
  if (token.revoked_at_ms !== null) {
    // Two refreshes racing with the same token (or a client that crashed before saving the new
    // one) are forgiven for a short while; a token used again later means it leaked, and the
    // whole session ends.
    if (now - token.revoked_at_ms >= ctx.options.refresh_reuse_interval * 1000) {
      drop_session(ctx.store, token.session_id);
      ctx.store.save();
      return auth_error(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
    }
  }
  const current = refresh_tokens[session.current];
  if (current && current.revoked_at_ms === null) current.revoked_at_ms = now;
  if (token.revoked_at_ms === null) token.revoked_at_ms = now;
  const next = mint_refresh_token(ctx, token.session_id);
  ctx.store.save();
  return session_reply(ctx, user, token.session_id, next);
}

// POST /auth/v1/token?grant_type=…
export function handle_token(ctx) {
  const body = ctx.json_body();
  if (body.error) return body.error;
  const grant = ctx.url.searchParams.get('grant_type');
  if (grant === 'pkce') return exchange_code(ctx, body.value);
  if (grant === 'refresh_token') return refresh(ctx, body.value);
  return auth_error(400, 'unsupported_grant_type', `unsupported grant type: ${grant ?? '(none)'}`);
}

function bearer_of(ctx) {
  const header = ctx.req.headers.authorization;
  if (typeof header !== 'string') return null;
  const match = /^Bearer\s+(\S+)$/i.exec(header);
  return match ? match[1] : null;
}

// Who a request speaks for: { role: 'anon' } for the publishable key (or no token),
// { role: 'authenticated', user_id, claims } for a valid access token of a live session,
// or { error: 'expired' | 'invalid' | 'session' }.
export function resolve_bearer(ctx) {
  const token = bearer_of(ctx);
  if (token === null || token === ctx.options.anon_key) return { role: 'anon' };
  const decoded = decode_jwt(token, ctx.store.data.jwt_secret, Math.floor(ctx.now() / 1000));
  if (decoded.error) return { error: decoded.error === 'expired' ? 'expired' : 'invalid' };
  const { claims } = decoded;
  const session = ctx.store.data.sessions[claims.session_id];
  if (!session || session.user_id !== claims.sub || !ctx.store.data.users[claims.sub]) {
    return { error: 'session' };
  }
  return { role: 'authenticated', user_id: claims.sub, claims };
}

function user_of_request(ctx) {
  if (bearer_of(ctx) === null) {
    return { error: auth_error(401, 'no_authorization', 'This endpoint requires a valid Bearer token') };
  }
  const who = resolve_bearer(ctx);
  if (who.error === 'session') {
    return { error: auth_error(403, 'session_not_found', 'Session from session_id claim in JWT does not exist') };
  }
  if (who.error === 'expired') {
    return { error: auth_error(403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired') };
  }
  if (who.error || who.role !== 'authenticated') {
    return { error: auth_error(403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature') };
  }
  return who;
}

// GET /auth/v1/user
export function handle_user(ctx) {
  const who = user_of_request(ctx);
  if (who.error) return who.error;
  return { status: 200, body: ctx.store.data.users[who.user_id] };
}

// POST /auth/v1/logout?scope=global|local|others
export function handle_logout(ctx) {
  const scope = ctx.url.searchParams.get('scope') ?? 'global';
  if (!['global', 'local', 'others'].includes(scope)) {
    return auth_error(400, 'validation_failed', 'Unsupported logout scope');
  }
  const token = bearer_of(ctx);
  if (token === null) return auth_error(401, 'no_authorization', 'This endpoint requires a valid Bearer token');
  // An expired access token still names the session it belongs to, and signing out with it
  // must end that session.
  const decoded = decode_jwt(token, ctx.store.data.jwt_secret, Number.NEGATIVE_INFINITY);
  if (decoded.error) return auth_error(401, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
  const { sub, session_id } = decoded.claims;
  const { sessions } = ctx.store.data;
  if (!sessions[session_id]) return auth_error(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
  for (const [id, session] of Object.entries(sessions)) {
    if (session.user_id !== sub) continue;
    const same = id === session_id;
    if (scope === 'global' || (scope === 'local' && same) || (scope === 'others' && !same)) {
      drop_session(ctx.store, id);
    }
  }
  ctx.store.save();
  return { status: 204, body: null };
}

// Redirects a provider sign-in may end at: the loopback listener of the program, the program's
// own scheme, and any address given with --allow-redirect. Other addresses are refused so that
// a sign-in code is never handed to a stranger.
export function is_allowed_redirect(address, extra_prefixes) {
  let url;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.username || url.password) return false;
  if (url.protocol === 'http:' && ['localhost', '127.0.0.1', '[::1]'].includes(url.hostname)) return true;
  if (url.protocol === 'vellumora:') return true;
  return extra_prefixes.some((prefix) => address.startsWith(prefix));
}

// GET /auth/v1/authorize?provider=…&redirect_to=…&code_challenge=…: the provider's page. Here
// there is no provider to ask: the sign-in succeeds at once for the provider's test learner (or
// the address in login_hint) and the browser goes straight back to redirect_to with a code.
export function handle_authorize(ctx) {
  const params = ctx.url.searchParams;
  const provider = params.get('provider');
  if (!PROVIDERS.has(provider)) {
    return auth_error(400, 'validation_failed', 'Unsupported provider: provider is not enabled');
  }
  const redirect_to = params.get('redirect_to');
  if (!redirect_to || !is_allowed_redirect(redirect_to, ctx.options.allowed_redirects)) {
    return auth_error(400, 'validation_failed', 'redirect_to is not an allowed redirect address');
  }
  const challenge = params.get('code_challenge');
  const checked = check_challenge(challenge, params.get('code_challenge_method'));
  if (checked.error) return checked.error;
  const hint = params.get('login_hint');
  const email = hint && EMAIL_FORM.test(hint) ? hint : `${provider}.learner@example.test`;
  const user = find_or_create_user(ctx, email, provider, {}, true);
  const code = start_flow(ctx, user, provider, challenge, checked.method);
  ctx.store.save();
  const target = new URL(redirect_to);
  target.searchParams.set('code', code);
  return { status: 302, headers: { Location: target.href }, body: null };
}

// GET /auth/return?code=…: the web page an e-mail link opens; it hands the code (or the
// error) on to the program through its deep link.
export function handle_return(ctx) {
  const target = new URL(ctx.options.link_base);
  for (const name of ['code', 'error', 'error_code', 'error_description']) {
    const value = ctx.url.searchParams.get(name);
    if (value !== null) target.searchParams.set(name, value);
  }
  const href = target.href;
  const escaped = href.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  return {
    status: 302,
    headers: { Location: href, 'Content-Type': 'text/html; charset=utf-8' },
    raw: `<!doctype html><meta charset="utf-8"><title>Sign in</title><p><a href="${escaped}">Open Vellumora</a></p>`,
  };
}
