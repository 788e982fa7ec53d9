import { Component, type ErrorInfo, type ReactNode } from 'react';
import { appStore } from '../store';
import { t } from '../i18n/t';

interface Props {
  report: (message: string) => void;
  children: ReactNode;
}
interface State {
  error: unknown;
}

// Replaces the page with a plain error screen when anything below it fails to render, and
// reports the failure; "Try again" renders the frame again.
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error('unknown render error') };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const text = error instanceof Error ? error.stack || String(error) : String(error);
    this.props.report(`[render error boundary] ${text}\n${info.componentStack ?? ''}`);
  }

  render() {
    if (this.state.error == null) return this.props.children;
    const lang = appStore.getState().uiLang;
    const e = this.state.error;
    return (
      <div className="error-screen" role="alert" data-testid="error-screen">
        <h1>{t(lang, 'app_error_boundary_title')}</h1>
        <pre>{e instanceof Error ? e.message : String(e)}</pre>
        <button type="button" onClick={() => this.setState({ error: null })}>
          {t(lang, 'agentfb_try_again')}
        </button>
      </div>
    );
  }
}
