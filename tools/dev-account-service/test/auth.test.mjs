import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, statSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { start_service, make_client, request_link, sign_in, claims_of, wait_until, KEY } from './harness.mjs';

const auth_header = (token) => ({ Authorization: `Bearer ${token}` });

describe('e-mail link sign-in', () => {
  let service;
  before(async () => {
    service = await start_service();
  });
  after(() => service.stop());

  test('the printed link carries a code that the client exchanges for a session', async () => {
    const { client } = make_client(service);
    const from = service.lines.length;
    await request_link(service, client, 'Learner@Example.test');
    const line = await service.next_line('SIGN-IN LINK: ', from);
    assert.match(line, /^SIGN-IN LINK: vellumora:\/\/auth-callback\?code=[0-9a-f-]{36}$/);

    const code = new URL(line.slice('SIGN-IN LINK: '.length)).searchParams.get('code');
    const { data, error } = await client.auth.exchangeCodeForSession(code);
    assert.equal(error, null);
    assert.equal(data.user.email, 'learner@example.test');
    assert.equal(data.session.expires_in, 3600);
    const claims = claims_of(data.session.access_token);
    assert.equal(claims.sub, data.user.id);
    assert.equal(claims.email, 'learner@example.test');
    assert.equal(claims.role, 'authenticated');
    assert.equal(claims.exp, data.session.expires_at);

    const me = await client.auth.getUser();
    assert.equal(me.data.user.id, data.user.id);

    // Signing in again with the same address is the same account.
    const again = await sign_in(service, 'learner@example.test');
    assert.equal(again.user.id, data.user.id);
  });

  test('a wrong code verifier is refused and spends the code', async () => {
    const { client, items } = make_client(service);
    const code = await request_link(service, client, 'verifier@example.test');
    const key = [...items.keys()].find((k) => k.endsWith('-code-verifier'));
    const right = JSON.parse(items.get(key));
    items.set(key, JSON.stringify('x'.repeat(64)));
    const wrong = await client.auth.exchangeCodeForSession(code);
    assert.equal(wrong.data.session, null);
    assert.equal(wrong.error.status, 403);
    assert.equal(wrong.error.code, 'bad_code_verifier');

    const retry = await service.fetch('/auth/v1/token?grant_type=pkce', {
      method: 'POST',
      body: { auth_code: code, code_verifier: right },
    });
    assert.equal(retry.status, 404);
    assert.equal((await retry.json()).error_code, 'flow_state_not_found');
  });

  test('a code can be exchanged only once', async () => {
    const { client, items } = make_client(service);
    const code = await request_link(service, client, 'once@example.test');
    const verifier = JSON.parse([...items.entries()].find(([k]) => k.endsWith('-code-verifier'))[1]);
    const first = await client.auth.exchangeCodeForSession(code);
    assert.equal(first.error, null);
    const second = await service.fetch('/auth/v1/token?grant_type=pkce', {
      method: 'POST',
      body: { auth_code: code, code_verifier: verifier },
    });
    assert.equal(second.status, 404);
  });

  test('malformed and unauthorised requests are refused', async () => {
    const challenge = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';
    const cases = [
      { what: 'no publishable key', path: '/auth/v1/otp', headers: { apikey: '' }, body: { email: 'a@b.test', code_challenge: challenge, code_challenge_method: 's256' }, status: 401 },
      { what: 'a wrong publishable key', path: '/auth/v1/user', method: 'GET', headers: { apikey: `${KEY}x` }, status: 401 },
      { what: 'a link without a code challenge', path: '/auth/v1/otp', body: { email: 'a@b.test' }, status: 400, code: 'validation_failed' },
      { what: 'an unknown challenge method', path: '/auth/v1/otp', body: { email: 'a@b.test', code_challenge: challenge, code_challenge_method: 'md5' }, status: 400, code: 'validation_failed' },
      { what: 'an address without @', path: '/auth/v1/otp', body: { email: 'nobody', code_challenge: challenge, code_challenge_method: 's256' }, status: 400, code: 'validation_failed' },
      { what: 'an unknown learner when sign-up is off', path: '/auth/v1/otp', body: { email: 'new@b.test', create_user: false, code_challenge: challenge, code_challenge_method: 's256' }, status: 422, code: 'otp_disabled' },
      { what: 'an unknown grant', path: '/auth/v1/token?grant_type=password', body: { email: 'a@b.test', password: 'x' }, status: 400, code: 'unsupported_grant_type' },
      { what: 'an exchange without verifier', path: '/auth/v1/token?grant_type=pkce', body: { auth_code: 'abc' }, status: 400, code: 'validation_failed' },
      { what: 'an unknown refresh token', path: '/auth/v1/token?grant_type=refresh_token', body: { refresh_token: 'nope' }, status: 400, code: 'refresh_token_not_found' },
      { what: 'a body that is not JSON', path: '/auth/v1/otp', body: '{', status: 400, code: 'bad_json' },
      { what: 'the user without a token', path: '/auth/v1/user', method: 'GET', status: 401, code: 'no_authorization' },
      { what: 'the user with a forged token', path: '/auth/v1/user', method: 'GET', headers: auth_header('eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.'), status: 403, code: 'bad_jwt' },
    ];
    for (const c of cases) {
      const res = await service.fetch(c.path, { method: c.method ?? 'POST', headers: c.headers, body: c.body });
      assert.equal(res.status, c.status, c.what);
      if (c.code) assert.equal((await res.json()).error_code, c.code, c.what);
    }
  });

  test('the return page hands the code on to the program', async () => {
    const res = await fetch(`${service.url}/auth/return?code=abc-123`, { redirect: 'manual' });
    assert.equal(res.status, 302);
    assert.equal(res.headers.get('location'), 'vellumora://auth-callback?code=abc-123');
    const failed = await fetch(`${service.url}/auth/return?error=access_denied&error_description=Link+expired`, { redirect: 'manual' });
    assert.equal(failed.headers.get('location'), 'vellumora://auth-callback?error=access_denied&error_description=Link+expired');
  });
});

describe('refresh and sign-out', () => {
  let service;
  before(async () => {
    service = await start_service(['--token-lifetime', '2', '--refresh-reuse-interval', '0']);
  });
  after(() => service.stop());

  test('an expired session is refreshed and the old refresh token is spent', async () => {
    const { client, session } = await sign_in(service, 'refresh@example.test');
    await wait_until(
      async () => (await service.fetch('/auth/v1/user', { headers: auth_header(session.access_token) })).status === 403,
      'the access token to expire',
    );
    const rest = await service.fetch('/rest/v1/user_stats?select=uid', { headers: auth_header(session.access_token) });
    assert.equal(rest.status, 401);
    assert.equal((await rest.json()).code, 'PGRST303');

    const { data, error } = await client.auth.getSession();
    assert.equal(error, null);
    assert.notEqual(data.session.access_token, session.access_token);
    assert.notEqual(data.session.refresh_token, session.refresh_token);
    const me = await service.fetch('/auth/v1/user', { headers: auth_header(data.session.access_token) });
    assert.equal(me.status, 200);

    // The spent token used again means it leaked: it is refused and its session ends.
    const reused = await service.fetch('/auth/v1/token?grant_type=refresh_token', {
      method: 'POST',
      body: { refresh_token: session.refresh_token },
    });
    assert.equal(reused.status, 400);
    assert.equal((await reused.json()).error_code, 'refresh_token_already_used');
    const after_reuse = await service.fetch('/auth/v1/token?grant_type=refresh_token', {
      method: 'POST',
      body: { refresh_token: data.session.refresh_token },
    });
    assert.equal(after_reuse.status, 400);
  });

  test('sign-out ends the session: its refresh token and access token stop working', async () => {
    const other = await sign_in(service, 'signout@example.test');
    const { client, session } = await sign_in(service, 'signout@example.test');
    const { error } = await client.auth.signOut();
    assert.equal(error, null);
    assert.equal((await client.auth.getSession()).data.session, null);

    const res = await service.fetch('/auth/v1/token?grant_type=refresh_token', {
      method: 'POST',
      body: { refresh_token: session.refresh_token },
    });
    assert.equal(res.status, 400);
    assert.equal((await res.json()).error_code, 'refresh_token_not_found');
    // The default scope is global: the learner's other session ends too.
    const elsewhere = await service.fetch('/auth/v1/token?grant_type=refresh_token', {
      method: 'POST',
      body: { refresh_token: other.session.refresh_token },
    });
    assert.equal(elsewhere.status, 400);
  });

  test('sign-out with local scope keeps the learner\'s other sessions', async () => {
    const other = await sign_in(service, 'local@example.test');
    const { client } = await sign_in(service, 'local@example.test');
    assert.equal((await client.auth.signOut({ scope: 'local' })).error, null);
    const elsewhere = await service.fetch('/auth/v1/token?grant_type=refresh_token', {
      method: 'POST',
      body: { refresh_token: other.session.refresh_token },
    });
    assert.equal(elsewhere.status, 200);
  });
});

test('a refresh token rotated a moment ago is still honoured once more', async () => {
  const service = await start_service();
  try {
    const { client, session } = await sign_in(service, 'race@example.test');
    const refreshed = await client.auth.refreshSession();
    assert.equal(refreshed.error, null);
    const late = await service.fetch('/auth/v1/token?grant_type=refresh_token', {
      method: 'POST',
      body: { refresh_token: session.refresh_token },
    });
    assert.equal(late.status, 200);
    const body = await late.json();
    assert.equal(body.user.id, session.user.id);
    // Only the newest token of the session stays current.
    const newest = await service.fetch('/auth/v1/token?grant_type=refresh_token', {
      method: 'POST',
      body: { refresh_token: body.refresh_token },
    });
    assert.equal(newest.status, 200);
  } finally {
    await service.stop();
  }
});

describe('provider sign-in', () => {
  let service;
  before(async () => {
    service = await start_service();
  });
  after(() => service.stop());

  test('the authorisation address returns to the loopback redirect with a code', async () => {
    const { client } = make_client(service);
    const { data, error } = await client.auth.signInWithOAuth({
      provider: 'google',
      options: { redirectTo: 'http://localhost:43123', skipBrowserRedirect: true },
    });
    assert.equal(error, null);
    const res = await fetch(data.url, { redirect: 'manual' });
    assert.equal(res.status, 302);
    const back = new URL(res.headers.get('location'));
    assert.equal(back.origin, 'http://localhost:43123');
    const exchanged = await client.auth.exchangeCodeForSession(back.searchParams.get('code'));
    assert.equal(exchanged.error, null);
    assert.equal(exchanged.data.user.email, 'google.learner@example.test');
    assert.deepEqual(exchanged.data.user.app_metadata.providers, ['google']);
  });

  test('unknown providers and foreign redirects are refused', async () => {
    const challenge = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';
    const cases = [
      ['github', 'http://localhost:1234'],
      ['google', 'https://attacker.example/collect'],
      ['google', 'http://localhost.attacker.example/'],
      ['google', 'http://user@127.0.0.1:1234/'],
    ];
    for (const [provider, redirect] of cases) {
      const q = new URLSearchParams({ provider, redirect_to: redirect, code_challenge: challenge, code_challenge_method: 's256' });
      const res = await fetch(`${service.url}/auth/v1/authorize?${q}`, { redirect: 'manual' });
      assert.equal(res.status, 400, `${provider} ${redirect}`);
    }
  });
});

describe('cross-origin requests', () => {
  let service;
  before(async () => {
    service = await start_service();
  });
  after(() => service.stop());

  test('a preflight from the program\'s page is answered with the headers it asks for', async () => {
    const res = await fetch(`${service.url}/rest/v1/user_stats`, {
      method: 'OPTIONS',
      headers: {
        Origin: 'app://localhost',
        'Access-Control-Request-Method': 'POST',
        'Access-Control-Request-Headers': 'apikey, authorization, content-type, prefer, x-client-info',
      },
    });
    assert.equal(res.status, 204);
    assert.equal(res.headers.get('access-control-allow-origin'), 'app://localhost');
    assert.equal(res.headers.get('access-control-allow-headers'), 'apikey, authorization, content-type, prefer, x-client-info');
    assert.match(res.headers.get('access-control-allow-methods'), /POST/);
  });

  test('answers let the page read the count and the error version', async () => {
    const res = await service.fetch('/rest/v1/user_stats?select=uid', {
      method: 'HEAD',
      headers: { Origin: 'app://localhost', Prefer: 'count=exact' },
    });
    assert.equal(res.headers.get('access-control-allow-origin'), 'app://localhost');
    assert.match(res.headers.get('access-control-expose-headers'), /Content-Range/);
    assert.match(res.headers.get('access-control-expose-headers'), /X-Supabase-Api-Version/);
  });
});

test('with a state file a session survives a restart of the service', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'dev-account-'));
  const file = join(dir, 'state.json');
  try {
    const first = await start_service(['--state', file]);
    const { session } = await sign_in(first, 'restart@example.test');
    await first.stop();
    assert.equal(statSync(file).mode & 0o777, 0o600);

    const second = await start_service(['--state', file]);
    try {
      const me = await second.fetch('/auth/v1/user', { headers: auth_header(session.access_token) });
      assert.equal(me.status, 200);
      const res = await second.fetch('/auth/v1/token?grant_type=refresh_token', {
        method: 'POST',
        body: { refresh_token: session.refresh_token },
      });
      assert.equal(res.status, 200);
    } finally {
      await second.stop();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
