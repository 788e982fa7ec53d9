// The page's sign-in service, made on first use from the configured account service.
import { invoke } from '../bridge/invoke';
import { listen } from '../bridge/event';
import { currentDeepLinks, onOpenUrl } from '../bridge/shell';
import { appStore } from '../store';
import { createAccountClient, storageKeyFor, type AccountClient } from './client';
import { accountConfig } from './config';
import { createAuthService, type AuthApi, type AuthService } from './session';

let service: AuthService | null = null;
let client: AccountClient | null = null;

// The one client of the account service, shared by sign-in and the service's tables.
export function accountClient(): AccountClient {
  if (!client) client = createAccountClient(accountConfig(), invoke);
  return client;
}

export function authService(): AuthService {
  if (service) return service;
  const config = accountConfig();
  const client = accountClient();
  service = createAuthService({
    auth: client.auth as unknown as AuthApi,
    invoke,
    listen,
    store: appStore,
    storageKey: storageKeyFor(config.url),
    emailReturnUrl: config.emailReturnUrl,
    currentDeepLinks,
    onOpenUrl,
    spentCodes: typeof sessionStorage === 'undefined' ? null : sessionStorage,
  });
  return service;
}

// Views pass this as the `accessToken` argument of their cloud commands.
export const getAccessToken = (marginSecs?: number) => authService().getAccessToken(marginSecs);

// The sign-in access token for cloud scoring; null when signed out.
export async function accessToken(): Promise<string | null> {
  if (appStore.getState().authStatus !== 'authenticated') return null;
  try {
    return (await getAccessToken()) ?? null;
  } catch {
    // A token that cannot be renewed counts as signed out: the call goes on without one.
    return null;
  }
}
