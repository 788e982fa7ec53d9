// The application module: the sign-in gate in front of the frame.
import { useEffect } from 'react';
import { SpinnerGap } from '../icons';
import { authService } from '../auth';
import { SignInDialog } from '../auth/SignInDialog';
import { appStore, useApp } from '../store';
import { useDocumentLang } from '../i18n/useDocumentLang';
import { useT } from '../i18n/useT';
import '../companions';
import { Frame } from './Frame';
import { NoticeToast } from './Notice';
import { useWindowIntegration } from './useWindowIntegration';

function startAuth(): () => void {
  try {
    return authService().initAuth();
  } catch (e) {
    console.warn('auth init failed; continuing signed-out:', e);
    appStore.getState().setAuth(null);
    return () => {};
  }
}

export default function App() {
  useWindowIntegration();
  useDocumentLang();
  const status = useApp((s) => s.authStatus);
  const tr = useT();
  useEffect(() => startAuth(), []);

  if (status === 'loading') {
    return (
      <div className="auth-loading" role="status" aria-label={tr('loading')} data-testid="auth-loading">
        <SpinnerGap size={32} className="spin" aria-hidden="true" />
      </div>
    );
  }
  if (status === 'anonymous') {
    return (
      <>
        <SignInDialog />
        <NoticeToast />
      </>
    );
  }
  return <Frame />;
}
