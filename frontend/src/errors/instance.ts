import { invoke } from '../bridge/invoke';
import { createReporter } from './reporter';

// The page's one reporter: every report of this page life counts toward the same limit.
export const reportFrontendError = createReporter((message) => invoke('log_frontend_error', { message }));
