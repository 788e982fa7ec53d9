// The cloud account: the session tokens kept in the credential store and the sign-in's loopback.
import type { Invoke } from './call';

export function accountClient(call: Invoke) {
  return {
    authTokenClear: (a: { key: string }) => call<null>('auth_token_clear', a),
    authTokenGet: (a: { key: string }) => call<string | null>('auth_token_get', a),
    authTokenSet: (a: { key: string; value: string }) => call<null>('auth_token_set', a),
    clearCloudTokenCache: () => call<null>('clear_cloud_token_cache', {}),
    // Answers the port the browser's sign-in comes back to.
    oauthStartLoopback: () => call<number>('oauth_start_loopback', {}),
  };
}
