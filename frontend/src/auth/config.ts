// Where the hosted account service is. The shell may inject window.__VELLUMORA_ACCOUNT__
// {url, key} at document start; otherwise the values built into the page are used
// (VITE_ACCOUNT_URL, VITE_ACCOUNT_KEY, VITE_WEB_HOST), and a build without them talks to the
// local development service on 127.0.0.1.

export const DEV_ACCOUNT_URL = 'http://127.0.0.1:54321';
export const DEV_ACCOUNT_KEY = 'vellumora-dev-publishable-key';

export interface AccountConfig {
  url: string;
  key: string;
  // The web page e-mail links return through; it forwards to "vellumora://auth-callback".
  emailReturnUrl: string;
  // The community site that shows shared subtitles.
  webHost: string;
}

const trimSlash = (s: string) => s.replace(/\/+$/, '');

export function accountConfig(): AccountConfig {
  const injected = typeof window !== 'undefined' ? window.__VELLUMORA_ACCOUNT__ : undefined;
  const env = import.meta.env;
  const url = trimSlash(injected?.url || env.VITE_ACCOUNT_URL || DEV_ACCOUNT_URL);
  const key = injected?.key || env.VITE_ACCOUNT_KEY || DEV_ACCOUNT_KEY;
  const webHost = trimSlash(env.VITE_WEB_HOST || url);
  return { url, key, emailReturnUrl: `${webHost}/auth/return`, webHost };
}
