// The hosted account service's client, with its session kept by the back end's encrypted token
// store rather than in the web view's storage.
import { createClient, type SupportedStorage } from '@supabase/supabase-js';
import type { Invoke } from '../store/appStore';
import type { AccountConfig } from './config';
import { apiOf } from '../api';

export function tokenStoreAdapter(invoke: Invoke): SupportedStorage {
  const account = apiOf(invoke).account;
  return {
    getItem: (key) => account.authTokenGet({ key }),
    setItem: async (key, value) => {
      await account.authTokenSet({ key, value });
    },
    removeItem: async (key) => {
      await account.authTokenClear({ key });
    },
  };
}

// The client's storage key, derived from the service's address the way the client does, so the
// frame can read the persisted session directly when the client cannot.
export function storageKeyFor(url: string): string {
  return `sb-${new URL(url).hostname.split('.')[0]}-auth-token`;
}

export function createAccountClient(config: AccountConfig, invoke: Invoke) {
  return createClient(config.url, config.key, {
    auth: {
      flowType: 'pkce',
      storage: tokenStoreAdapter(invoke),
      storageKey: storageKeyFor(config.url),
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
    },
  });
}

export type AccountClient = ReturnType<typeof createAccountClient>;
