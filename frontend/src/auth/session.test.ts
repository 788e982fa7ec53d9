import { describe, expect, it, vi } from 'vitest';
import { createAppStore } from '../store/appStore';
import type { AuthSession } from '../store/types';
import { fakeInvoke, memoryStorage } from '../test/fakes';
import { createAuthService, parseAuthCallback, parseAuthCallbackError, readPersistedSession, type AuthApi } from './session';

const NOW = 1_700_000_000_000;
const session = (token: string, expiresInSecs: number): AuthSession => ({
  access_token: token,
  refresh_token: `r-${token}`,
  expires_at: NOW / 1000 + expiresInSecs,
  user: { id: 'u1' },
});

function fakeAuth(over: Partial<AuthApi> = {}): AuthApi & { emitChange: (e: string, s: AuthSession | null) => void } {
  let listener: ((e: string, s: AuthSession | null) => void) | null = null;
  const none = { data: { session: null }, error: null };
  return {
    getSession: vi.fn(async () => none),
    refreshSession: vi.fn(async () => none),
    exchangeCodeForSession: vi.fn(async (code: string) => ({ data: { session: session(`from-${code}`, 3600) }, error: null })),
    signInWithOAuth: vi.fn(async ({ provider, options }) => ({ data: { url: `https://acct.test/authorize?provider=${provider}&redirect_to=${options.redirectTo}` }, error: null })),
    signInWithOtp: vi.fn(async () => ({ error: null })),
    signOut: vi.fn(async () => ({ error: null })),
    onAuthStateChange: vi.fn((cb) => {
      listener = cb;
      return { data: { subscription: { unsubscribe: () => (listener = null) } } };
    }),
    emitChange: (e, s) => listener?.(e, s),
    ...over,
  };
}

function setup(
  opts: { auth?: Partial<AuthApi>; handlers?: Parameters<typeof fakeInvoke>[0]; startLinks?: string[]; spentCodes?: ReturnType<typeof memoryStorage> } = {},
) {
  const invoke = fakeInvoke({ clear_cloud_token_cache: () => null, open_url: () => null, oauth_start_loopback: () => 41234, ...opts.handlers });
  const store = createAppStore({ invoke, storage: memoryStorage(), now: () => NOW, log: () => {} });
  const auth = fakeAuth(opts.auth);
  const eventHandlers = new Map<string, (e: { event: string; id: number; payload: unknown }) => void>();
  const unlistened: string[] = [];
  let pushUrls: ((urls: string[]) => void) | null = null;
  const service = createAuthService({
    auth,
    invoke,
    store,
    storageKey: 'sb-127-auth-token',
    emailReturnUrl: 'http://127.0.0.1:54321/auth/return',
    listen: async (event, handler) => {
      eventHandlers.set(event, handler as never);
      return () => {
        eventHandlers.delete(event);
        unlistened.push(event);
      };
    },
    currentDeepLinks: async () => opts.startLinks ?? [],
    onOpenUrl: async (h) => {
      pushUrls = h;
      return () => (pushUrls = null);
    },
    now: () => NOW,
    isOnline: () => true,
    log: () => {},
    spentCodes: opts.spentCodes ?? memoryStorage(),
  });
  const fire = (event: string, payload: unknown) => eventHandlers.get(event)?.({ event, id: 1, payload });
  return { service, store, auth, invoke, fire, eventHandlers, unlistened, push: (u: string[]) => pushUrls?.(u) };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('getAccessToken', () => {
  it('refreshes a token that expires within the margin and uses one that does not', async () => {
    const { service, store, auth } = setup({
      auth: { refreshSession: vi.fn(async () => ({ data: { session: session('fresh', 3600) }, error: null })) },
    });
    expect(await service.getAccessToken()).toBeNull();
    store.getState().setAuth(session('t61', 61));
    expect(await service.getAccessToken()).toBe('t61');
    expect(auth.refreshSession).not.toHaveBeenCalled();
    store.getState().setAuth(session('t59', 59));
    expect(await service.getAccessToken()).toBe('fresh');
    expect(auth.refreshSession).toHaveBeenCalledTimes(1);
    expect(store.getState().authSession?.access_token).toBe('fresh');
  });

  it('uses a still-valid token when the refresh fails, and nothing once it has expired', async () => {
    const { service, store } = setup({
      auth: { refreshSession: vi.fn(async () => ({ data: { session: null }, error: { message: 'offline' } })) },
    });
    store.getState().setAuth(session('soon', 5));
    expect(await service.getAccessToken()).toBe('soon');
    store.getState().setAuth(session('gone', -1));
    expect(await service.getAccessToken()).toBeNull();
  });
});

describe('provider sign-in', () => {
  it('opens the authorisation page for the loopback redirect and exchanges the code', async () => {
    const { service, store, invoke, fire, auth, unlistened } = setup();
    const done = service.signInWithProvider('google');
    await flush();
    expect(auth.signInWithOAuth).toHaveBeenCalledWith({ provider: 'google', options: { redirectTo: 'http://localhost:41234', skipBrowserRedirect: true } });
    expect(invoke.called('open_url')[0].args.url).toContain('redirect_to=http://localhost:41234');
    fire('oauth-callback', { code: 'abc', error: null });
    await done;
    expect(auth.exchangeCodeForSession).toHaveBeenCalledWith('abc');
    expect(store.getState().authStatus).toBe('authenticated');
    expect(unlistened).toEqual(['oauth-callback']);
  });

  it.each([
    [{ code: null, error: null }, 'sign-in cancelled'],
    [{ code: null, error: 'access_denied' }, 'access_denied'],
    [{}, 'sign-in cancelled'],
  ])('a callback %j fails with %s and releases the subscription', async (payload, message) => {
    const { service, fire, unlistened, auth } = setup();
    const done = service.signInWithProvider('kakao');
    await flush();
    fire('oauth-callback', payload);
    await expect(done).rejects.toBe(message);
    expect(auth.exchangeCodeForSession).not.toHaveBeenCalled();
    expect(unlistened).toEqual(['oauth-callback']);
  });

  it('fails with the exchange error and with a loopback failure', async () => {
    const bad = setup({ auth: { exchangeCodeForSession: vi.fn(async () => ({ data: { session: null }, error: { message: 'invalid grant' } })) } });
    const done = bad.service.signInWithProvider('apple');
    await flush();
    bad.fire('oauth-callback', { code: 'c', error: null });
    await expect(done).rejects.toBe('invalid grant');

    const noPort = setup({ handlers: { oauth_start_loopback: () => { throw 'bind failed'; } } });
    await expect(noPort.service.signInWithProvider('apple')).rejects.toBe('bind failed');
    expect(noPort.unlistened).toEqual(['oauth-callback']);
  });
});

describe('sign-in failures shown in the dialog', () => {
  it.each([
    [{ message: 'Load failed', name: 'AuthRetryableFetchError', status: 0 }, 'Sign-in failed. Please try again.'],
    [{ message: 'Failed to fetch' }, 'Sign-in failed. Please try again.'],
    [{ message: 'Email rate limit exceeded', name: 'AuthApiError', status: 429 }, 'Email rate limit exceeded'],
  ])('an e-mail sign-in answered %j shows %j', async (error, text) => {
    const { service } = setup({ auth: { signInWithOtp: vi.fn(async () => ({ error })) } });
    await expect(service.signInWithMagicLink('a@b.test')).rejects.toBe(text);
  });

  it('shows the fixed text when the client throws or the sign-in page cannot be opened', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const thrown = setup({ auth: { signInWithOtp: vi.fn(async () => { throw new TypeError('Load failed'); }) } });
    await expect(thrown.service.signInWithMagicLink('a@b.test')).rejects.toBe('Sign-in failed. Please try again.');
    const refused = setup({ handlers: { open_url: ({ url }) => { throw `${url} is not a kind of link this app opens.`; } } });
    await expect(refused.service.signInWithProvider('kakao')).rejects.toBe('Sign-in failed. Please try again.');
    expect(refused.unlistened).toEqual(['oauth-callback']);
  });
});

describe('sign-in links', () => {
  it('parses codes and errors only from auth-callback links', () => {
    expect(parseAuthCallback('vellumora://auth-callback?code=xyz')).toBe('xyz');
    expect(parseAuthCallback('vellumora://open?code=xyz')).toBeNull();
    expect(parseAuthCallback('https://auth-callback/?code=xyz')).toBeNull();
    expect(parseAuthCallbackError('vellumora://auth-callback#error=otp_expired&error_description=Link+expired')).toEqual({ error: 'otp_expired', description: 'Link expired' });
    expect(parseAuthCallbackError('vellumora://auth-callback?error_code=403')).toEqual({ error: '403', description: null });
    expect(parseAuthCallbackError('vellumora://auth-callback')).toBeNull();
  });

  it('exchanges a code once, whether it came at start or from the live subscription', async () => {
    const link = 'vellumora://auth-callback?code=c1';
    const { service, auth, store, push } = setup({ startLinks: [link, 'vellumora://elsewhere?x=1'] });
    const stop = service.initAuth();
    await flush();
    push([link]);
    push(['vellumora://auth-callback?code=c1&again=1']);
    await flush();
    expect(auth.exchangeCodeForSession).toHaveBeenCalledTimes(1);
    expect(store.getState().authSession?.access_token).toBe('from-c1');
    stop();
  });

  it('does not exchange a code again when a reloaded page receives its link once more', async () => {
    const link = 'vellumora://auth-callback?code=c-reload';
    const spentCodes = memoryStorage();
    const first = setup({ startLinks: [link], spentCodes });
    const stopFirst = first.service.initAuth();
    await flush();
    stopFirst();
    expect(first.auth.exchangeCodeForSession).toHaveBeenCalledTimes(1);
    expect([...spentCodes.data.values()].join()).not.toContain('c-reload');

    // The reload: a new service on the same session storage, handed the start links again.
    const reloaded = setup({ startLinks: [link], spentCodes });
    const stop = reloaded.service.initAuth();
    await flush();
    await reloaded.service.handleAuthCallback('vellumora://auth-callback?code=c-other');
    expect(reloaded.auth.exchangeCodeForSession).toHaveBeenCalledTimes(1);
    expect(reloaded.auth.exchangeCodeForSession).toHaveBeenCalledWith('c-other');
    stop();
  });

  it('shows one notice for a failing link delivered twice and nothing for an empty one', async () => {
    const { service, store } = setup();
    const failing = 'vellumora://auth-callback?error=access_denied';
    const notices: string[] = [];
    store.subscribe((n, p) => n.notification !== p.notification && n.notification && notices.push(n.notification.message));
    await service.handleAuthCallback(failing);
    await service.handleAuthCallback(failing);
    await service.handleAuthCallback('vellumora://auth-callback');
    expect(notices).toEqual(['Sign-in link is invalid or has expired. Please request a new link.']);
  });

  it('says a link was already used when it is opened again later, without a second exchange', async () => {
    let clock = NOW;
    const invoke = fakeInvoke({});
    const store = createAppStore({ invoke, storage: memoryStorage(), now: () => clock, log: () => {} });
    const auth = fakeAuth();
    const service = createAuthService({
      auth,
      invoke,
      store,
      storageKey: 'k',
      emailReturnUrl: 'http://x/auth/return',
      listen: async () => () => {},
      currentDeepLinks: async () => [],
      onOpenUrl: async () => () => {},
      now: () => clock,
      log: () => {},
    });
    const link = 'vellumora://auth-callback?code=once';
    await service.handleAuthCallback(link);
    store.getState().dismissNotification();
    clock += 5000;
    await service.handleAuthCallback(link);
    expect(store.getState().notification).toBeNull();
    clock += 1;
    await service.handleAuthCallback(link);
    expect(store.getState().notification).toMatchObject({
      message: 'This sign-in link was already used. Request a new link if you are not signed in.',
      kind: 'info',
    });
    expect(auth.exchangeCodeForSession).toHaveBeenCalledTimes(1);
  });

  it('reports a failed exchange with the fixed text', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { service, store } = setup({ auth: { exchangeCodeForSession: vi.fn(async () => ({ data: { session: null }, error: { message: 'bad code' } })) } });
    await service.handleAuthCallback('vellumora://auth-callback?code=zz');
    expect(store.getState().notification?.message).toBe('Sign-in failed. Please try again.');
  });
});

describe('initAuth', () => {
  it('takes the client session, or becomes anonymous without one', async () => {
    const a = setup({ auth: { getSession: vi.fn(async () => ({ data: { session: session('s', 3600) }, error: null })) } });
    a.service.initAuth();
    await flush();
    expect(a.store.getState().authStatus).toBe('authenticated');
    const b = setup();
    b.service.initAuth();
    await flush();
    expect(b.store.getState().authStatus).toBe('anonymous');
  });

  it('falls back to the persisted session when the client fails, marking the learner offline', async () => {
    const stored = JSON.stringify({ currentSession: session('kept', -100) });
    const { service, store, invoke } = setup({
      auth: { getSession: vi.fn(async () => ({ data: { session: null }, error: { message: 'fetch failed' } })) },
      handlers: { auth_token_get: () => stored },
    });
    const onOffline = vi.fn();
    service.initAuth({ onOffline });
    await flush();
    await flush();
    expect(invoke.called('auth_token_get')[0].args).toEqual({ key: 'sb-127-auth-token' });
    expect(store.getState().authSession?.access_token).toBe('kept');
    expect(onOffline).toHaveBeenCalledTimes(1);
  });

  it('continues signed out when the client throws', async () => {
    const { service, store } = setup({ auth: { getSession: vi.fn(async () => Promise.reject(new Error('boom'))) } });
    service.initAuth();
    await flush();
    expect(store.getState().authStatus).toBe('anonymous');
  });

  it('copies later session changes but not an initial "no session" over a held one', async () => {
    const { service, store, auth } = setup({ auth: { getSession: vi.fn(async () => ({ data: { session: session('s', 3600) }, error: null })) } });
    const stop = service.initAuth();
    await flush();
    auth.emitChange('INITIAL_SESSION', null);
    expect(store.getState().authStatus).toBe('authenticated');
    auth.emitChange('TOKEN_REFRESHED', session('s2', 3600));
    expect(store.getState().authSession?.access_token).toBe('s2');
    auth.emitChange('SIGNED_OUT', null);
    expect(store.getState().authStatus).toBe('anonymous');
    stop();
    auth.emitChange('SIGNED_IN', session('late', 3600));
    expect(store.getState().authStatus).toBe('anonymous');
  });
});

describe('signOut', () => {
  it('clears the cloud token caches, also when the sign-out itself fails', async () => {
    const ok = setup();
    ok.store.getState().setAuth(session('s', 3600));
    await ok.service.signOut();
    expect(ok.invoke.called('clear_cloud_token_cache')).toHaveLength(1);
    expect(ok.store.getState().authStatus).toBe('anonymous');

    const failing = setup({ auth: { signOut: vi.fn(async () => ({ error: { message: 'network down' } })) }, handlers: { clear_cloud_token_cache: () => { throw 'x'; } } });
    await expect(failing.service.signOut()).rejects.toBe('network down');
    expect(failing.invoke.called('clear_cloud_token_cache')).toHaveLength(1);
  });
});

it('reads the persisted session in both stored forms', () => {
  const s = session('a', 1);
  expect(readPersistedSession(JSON.stringify(s))?.access_token).toBe('a');
  expect(readPersistedSession(JSON.stringify({ currentSession: s }))?.access_token).toBe('a');
  expect(readPersistedSession('{"currentSession":null}')).toBeNull();
  expect(readPersistedSession('garbage')).toBeNull();
});
