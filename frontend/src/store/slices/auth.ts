// The sign-in gate's state: loading until the session is known, then signed in or not.
import type { AuthSession, AuthUser } from '../types';
import type { SliceCreator } from './context';

export type AuthStatus = 'loading' | 'anonymous' | 'authenticated';

export interface AuthSlice {
  authStatus: AuthStatus;
  authUser: AuthUser | null;
  authSession: AuthSession | null;
  setAuth(session: AuthSession | null): void;
}

export const createAuthSlice: SliceCreator<AuthSlice> = ({ set }) => ({
  authStatus: 'loading',
  authUser: null,
  authSession: null,
  setAuth: (session) =>
    set(
      session
        ? { authSession: session, authUser: session.user ?? null, authStatus: 'authenticated' }
        : { authSession: null, authUser: null, authStatus: 'anonymous' },
    ),
});
