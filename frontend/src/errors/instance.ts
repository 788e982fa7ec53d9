import { createReporter } from './reporter';
import { api } from '../api';

// The page's one reporter: every report of this page life counts toward the same limit.
export const reportFrontendError = createReporter((message) => api.logs.logFrontendError({ message }));
