// The program's log: the page's own errors go there too.
import type { Invoke } from './call';

export function logsClient(call: Invoke) {
  return {
    logFrontendError: (a: { message: string }) => call<null>('log_frontend_error', a),
    revealLogsDir: () => call<null>('reveal_logs_dir', {}),
  };
}
