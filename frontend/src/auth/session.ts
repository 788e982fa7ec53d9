// The sign-in service: restore at start, provider sign-in through the back end's loopback
// listener, e-mail links that come back as "vellumora://auth-callback" deep links, the access
// token that cloud commands receive, and sign-out.
import type { AppStore, Invoke } from '../store/appStore';
import type { AuthSession } from '../store/types';
import type { BridgeEvent } from '../bridge/invoke';
import { t } from '../i18n/t';
import type { UiLang } from '../i18n/languages';
import type { KeyValueStorage } from '../store/storage';
import { apiOf } from '../api';

interface AuthError {
  message: string;
  name?: string;
  status?: number;
}
interface SessionAnswer {
  data: { session: AuthSession | null };
  error: AuthError | null;
}

// The part of the account client's authentication interface this service uses.
export interface AuthApi {
  getSession(): Promise<SessionAnswer>;
  refreshSession(): Promise<SessionAnswer>;
  exchangeCodeForSession(code: string): Promise<SessionAnswer>;
  signInWithOAuth(args: {
    provider: string;
    options: { redirectTo: string; skipBrowserRedirect: boolean };
  }): Promise<{ data: { url: string | null }; error: AuthError | null }>;
  signInWithOtp(args: { email: string; options: { emailRedirectTo: string } }): Promise<{ error: AuthError | null }>;
  signOut(): Promise<{ error: AuthError | null }>;
  onAuthStateChange(cb: (event: string, session: AuthSession | null) => void): {
    data: { subscription: { unsubscribe(): void } };
  };
}

export type Provider = 'kakao' | 'google' | 'apple';

export interface AuthDeps {
  auth: AuthApi;
  invoke: Invoke;
  listen: <T>(event: string, handler: (e: BridgeEvent<T>) => void) => Promise<() => void>;
  store: AppStore;
  storageKey: string;
  emailReturnUrl: string;
  currentDeepLinks: () => Promise<string[]>;
  onOpenUrl: (handler: (urls: string[]) => void) => Promise<() => void>;
  now?: () => number;
  isOnline?: () => boolean;
  log?: (...args: unknown[]) => void;
  // Where the codes already exchanged are noted: the window's session storage, which outlives a
  // reload of the page, so a sign-in link handed over again after a reload is not exchanged twice.
  spentCodes?: KeyValueStorage | null;
}

export interface InitAuthOptions {
  restoreWithinMs?: number;
  onOffline?: () => void;
  onOnline?: () => void;
}

const CALLBACK_HOST = 'auth-callback';

// A link or code seen again within this time is the same delivery arriving twice (at start and
// from the live subscription); later it is the learner opening a used link again.
export const REPEAT_DELIVERY_MS = 5000;

const SPENT_CODES_KEY = 'vellumora.auth.spentCodes';
const SPENT_CODES_KEPT = 20;

// A code is noted by a fingerprint, not as written.
function codeFingerprint(code: string): string {
  let a = 0x811c9dc5;
  let b = 0x01000193;
  for (let i = 0; i < code.length; i++) {
    const c = code.charCodeAt(i);
    a = Math.imul(a ^ c, 0x01000193) >>> 0;
    b = Math.imul(b ^ c, 0x5bd1e995) >>> 0;
  }
  return `${a.toString(16)}.${b.toString(16)}.${code.length}`;
}

const NETWORK_FAILURE = /^(Load failed|Failed to fetch|NetworkError|Network request failed|fetch failed)/i;

// A failure to reach the account service (the web view's fetch says only "Load failed") is shown
// in the dialog's own words; what the service itself answered is shown as it came.
export function signInFailureText(e: unknown, lang: UiLang): string {
  const err = e as Partial<AuthError> | null;
  const text = typeof e === 'string' ? e : typeof err?.message === 'string' ? err.message : String(e);
  if (err && typeof e === 'object' && (err.name === 'AuthRetryableFetchError' || err.name === 'TypeError')) return t(lang, 'login_callback_failed');
  if (NETWORK_FAILURE.test(text)) return t(lang, 'login_callback_failed');
  return text;
}

function callbackParams(url: string): URLSearchParams | null {
  let u: URL;
  try {
    u = new URL(url);
  } catch {
    return null;
  }
  if (u.protocol !== 'vellumora:' || u.hostname !== CALLBACK_HOST) return null;
  const params = new URLSearchParams(u.search);
  // An error can come back in the fragment as well as in the query.
  for (const [k, v] of new URLSearchParams(u.hash.replace(/^#/, ''))) if (!params.has(k)) params.set(k, v);
  return params;
}

export function parseAuthCallback(url: string): string | null {
  const code = callbackParams(url)?.get('code');
  return code ? code : null;
}

export function parseAuthCallbackError(url: string): { error: string; description: string | null } | null {
  const p = callbackParams(url);
  if (!p || p.get('code')) return null;
  const error = p.get('error') || p.get('error_code');
  if (!error) return null;
  return { error, description: p.get('error_description') };
}

// The persisted value is the session itself, or an object holding it in `currentSession`.
export function readPersistedSession(raw: string | null): AuthSession | null {
  if (!raw) return null;
  try {
    const v = JSON.parse(raw);
    const s = v && typeof v === 'object' && 'currentSession' in v ? v.currentSession : v;
    return s && typeof s === 'object' && typeof s.access_token === 'string' ? (s as AuthSession) : null;
  } catch {
    return null;
  }
}

export function createAuthService(deps: AuthDeps) {
  const { auth, invoke, store } = deps;
  const api = apiOf(invoke);
  const now = deps.now ?? Date.now;
  const log = deps.log ?? ((...a: unknown[]) => console.warn(...a));
  const isOnline = deps.isOnline ?? (() => typeof navigator === 'undefined' || navigator.onLine !== false);
  const handledLinks = new Map<string, number>();
  const handledCodes = new Map<string, number>();
  const spentStore = deps.spentCodes ?? null;
  const spentList = (): string[] => {
    try {
      const v = JSON.parse(spentStore?.getItem(SPENT_CODES_KEY) ?? '[]');
      return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
    } catch {
      return [];
    }
  };
  // True when the code was exchanged by an earlier load of the page; otherwise notes it as spent.
  const spentBefore = (code: string): boolean => {
    const mark = codeFingerprint(code);
    const list = spentList();
    if (list.includes(mark)) return true;
    try {
      spentStore?.setItem(SPENT_CODES_KEY, JSON.stringify([...list, mark].slice(-SPENT_CODES_KEPT)));
    } catch {
      /* a full or missing storage only loses the note across reloads */
    }
    return false;
  };
  let offline = false;

  const lang = () => store.getState().uiLang;

  const persisted = async () =>
    readPersistedSession(await api.account.authTokenGet({ key: deps.storageKey }));

  // A link opened again after its first delivery gets a notice instead of nothing.
  const seenBefore = (seen: Map<string, number>, key: string): boolean => {
    const first = seen.get(key);
    if (first === undefined) {
      seen.set(key, now());
      return false;
    }
    if (now() - first > REPEAT_DELIVERY_MS) store.getState().notify(t(lang(), 'login_link_used'), 'info');
    return true;
  };

  async function handleAuthCallback(url: string): Promise<void> {
    const code = parseAuthCallback(url);
    const failure = code ? null : parseAuthCallbackError(url);
    // A link with neither a code nor an error does nothing.
    if (!code && !failure) return;
    if (seenBefore(handledLinks, url)) return;
    if (code) {
      if (seenBefore(handledCodes, code)) return;
      // A code is spent by its first exchange, whatever came of it.
      if (spentBefore(code)) return;
      try {
        const { data, error } = await auth.exchangeCodeForSession(code);
        if (error) throw new Error(error.message);
        if (data.session) store.getState().setAuth(data.session);
      } catch (e) {
        console.error('auth callback exchange failed:', e);
        store.getState().notify(t(lang(), 'login_callback_failed'));
      }
      return;
    }
    if (failure) store.getState().notify(failure.description || t(lang(), 'login_link_invalid'));
  }

  const isAuthLink = (url: string) => callbackParams(url) !== null;

  function initAuth(options: InitAuthOptions = {}): () => void {
    let ended = false;
    const stops: (() => void)[] = [];
    let restoredEarly: AuthSession | null = null;

    const markOffline = () => {
      if (offline) return;
      offline = true;
      options.onOffline?.();
    };

    const restore = async () => {
      try {
        const { data, error } = await auth.getSession();
        if (ended) return;
        if (data.session) {
          store.getState().setAuth(data.session);
          if (offline) {
            offline = false;
            options.onOnline?.();
          }
        } else if (error) {
          const saved = await persisted();
          if (ended) return;
          if (saved && restoredEarly && saved.access_token === restoredEarly.access_token) {
            markOffline();
            return;
          }
          store.getState().setAuth(saved);
          if (saved) markOffline();
        } else {
          store.getState().setAuth(null);
        }
      } catch (e) {
        log('auth init failed; continuing signed-out:', e);
        if (!ended) store.getState().setAuth(null);
      }
    };

    const { data } = auth.onAuthStateChange((event, session) => {
      if (ended) return;
      if (!session && event === 'INITIAL_SESSION' && store.getState().authSession) return;
      if (event === 'INITIAL_SESSION' && store.getState().authStatus === 'loading') return;
      store.getState().setAuth(session);
    });
    stops.push(() => data.subscription.unsubscribe());

    const main = restore();
    if (options.restoreWithinMs != null) {
      const timer = setTimeout(async () => {
        if (ended || store.getState().authStatus !== 'loading') return;
        try {
          const saved = await persisted();
          if (!saved || ended || store.getState().authStatus !== 'loading') return;
          restoredEarly = saved;
          store.getState().setAuth(saved);
          if (!isOnline()) markOffline();
        } catch {
          /* step 1 is still running and decides */
        }
      }, options.restoreWithinMs);
      stops.push(() => clearTimeout(timer));
    }
    void main;

    deps
      .currentDeepLinks()
      .then((links) => links.filter(isAuthLink).forEach((l) => void handleAuthCallback(l)))
      .catch((e) => console.warn('deep-link client unavailable:', e));
    deps
      .onOpenUrl((urls) => urls.filter(isAuthLink).forEach((l) => void handleAuthCallback(l)))
      .then(
        (stop) => (ended ? stop() : stops.push(stop)),
        (e) => console.warn('deep-link client unavailable:', e),
      );

    return () => {
      ended = true;
      for (const s of stops.splice(0)) s();
    };
  }

  async function signInWithProvider(provider: Provider): Promise<void> {
    let settle!: (cb: { code: string | null; error: string | null }) => void;
    const callback = new Promise<{ code: string | null; error: string | null }>((r) => (settle = r));
    const stop = await deps.listen<{ code?: string | null; error?: string | null }>('oauth-callback', (e) =>
      settle({ code: e.payload?.code ?? null, error: e.payload?.error ?? null }),
    );
    try {
      const port = await api.account.oauthStartLoopback();
      const { data, error } = await auth.signInWithOAuth({
        provider,
        options: { redirectTo: `http://localhost:${port}`, skipBrowserRedirect: true },
      });
      if (error) throw signInFailureText(error, lang());
      if (!data.url) throw 'sign-in address missing';
      try {
        await api.media.openUrl({ url: data.url });
      } catch (e) {
        // The refusal names the whole address, which tells the learner nothing.
        console.error('opening the sign-in page failed:', e);
        throw t(lang(), 'login_callback_failed');
      }
      const cb = await callback;
      if (!cb.code) throw cb.error || 'sign-in cancelled';
      const exchanged = await auth.exchangeCodeForSession(cb.code);
      if (exchanged.error) throw exchanged.error.message;
      if (exchanged.data.session) store.getState().setAuth(exchanged.data.session);
    } finally {
      stop();
    }
  }

  async function signInWithMagicLink(email: string): Promise<void> {
    let answer: { error: AuthError | null };
    try {
      answer = await auth.signInWithOtp({ email, options: { emailRedirectTo: deps.emailReturnUrl } });
    } catch (e) {
      throw signInFailureText(e, lang());
    }
    if (answer.error) throw signInFailureText(answer.error, lang());
  }

  async function signOut(): Promise<void> {
    const { error } = await auth.signOut();
    try {
      await api.account.clearCloudTokenCache();
    } catch {
      /* the caches expire on their own */
    }
    if (error) throw error.message;
    store.getState().setAuth(null);
  }

  // The session's access token, refreshed first when it expires within `marginSecs`. A token
  // that cannot be refreshed is still given while it is valid.
  async function getAccessToken(marginSecs = 60): Promise<string | null> {
    const session = store.getState().authSession;
    if (!session) return null;
    const nowSecs = now() / 1000;
    const expiresAt = session.expires_at ?? Infinity;
    if (expiresAt - nowSecs > marginSecs) return session.access_token;
    try {
      const { data, error } = await auth.refreshSession();
      if (error || !data.session) throw new Error(error?.message ?? 'no session');
      store.getState().setAuth(data.session);
      return data.session.access_token;
    } catch {
      return expiresAt > now() / 1000 ? session.access_token : null;
    }
  }

  return {
    initAuth,
    signInWithProvider,
    signInWithMagicLink,
    signOut,
    getAccessToken,
    handleAuthCallback,
    parseAuthCallback,
    parseAuthCallbackError,
  };
}

export type AuthService = ReturnType<typeof createAuthService>;
