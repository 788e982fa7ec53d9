// The entry module: the error reporter first, then the application module, loaded lazily into
// "root" inside the render-error boundary.
import { StrictMode, Suspense, lazy } from 'react';
import { createRoot } from 'react-dom/client';
import { installErrorReporter } from './errors/reporter';
import { reportFrontendError } from './errors/instance';
import { ErrorBoundary } from './errors/ErrorBoundary';
import { installEmptyRanges } from './errors/polyfills';
import './styles/index.css';

installErrorReporter(window, reportFrontendError);
installEmptyRanges(window);

const App = lazy(() => import('./app/App'));

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ErrorBoundary report={reportFrontendError}>
      <Suspense fallback={null}>
        <App />
      </Suspense>
    </ErrorBoundary>
  </StrictMode>,
);
