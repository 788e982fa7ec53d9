// Turns uncaught errors, unhandled rejections and policy violations into one line each for the
// back end's log. A page stuck in an error loop must not flood the log: at most 50 reports per
// page life, and a report identical to the one just sent is dropped.

export const MAX_REPORTS = 50;

export interface ErrorLike {
  message?: string;
  filename?: string;
  lineno?: number;
  colno?: number;
  error?: unknown;
}

export function uncaughtText(e: ErrorLike): string {
  let text = `Uncaught: ${e.message || 'unknown error'}`;
  if (e.filename) text += ` (${e.filename}:${e.lineno ?? 0}:${e.colno ?? 0})`;
  const stack = e.error instanceof Error ? e.error.stack : undefined;
  if (stack) text += `\n${stack}`;
  return text;
}

// An error's name and message, then its stack. V8 begins the stack with that same line; the
// web view's stack holds the frames alone, so the line is written before them.
function errorText(e: Error): string {
  const head = `${e.name}: ${e.message}`;
  if (!e.stack) return head;
  return e.stack.startsWith(head) ? e.stack : `${head}\n${e.stack}`;
}

export function rejectionText(reason: unknown): string {
  if (reason instanceof Error) return `Unhandled rejection: ${errorText(reason)}`;
  if (reason && typeof reason === 'object' && 'stack' in reason && typeof reason.stack === 'string' && reason.stack) {
    return `Unhandled rejection: ${reason.stack}`;
  }
  if (reason && typeof reason === 'object' && 'message' in reason) {
    const r = reason as { name?: unknown; message?: unknown };
    return `Unhandled rejection: ${String(r.name ?? 'Error')}: ${String(r.message)}`;
  }
  return `Unhandled rejection: ${String(reason)}`;
}

export function cspText(e: { blockedURI?: string; violatedDirective?: string; sourceFile?: string }): string {
  let text = `CSP blocked ${e.blockedURI || 'unknown target'} — violates ${e.violatedDirective || 'unknown directive'}`;
  if (e.sourceFile) text += ` (from ${e.sourceFile})`;
  return text;
}

export function createReporter(send: (message: string) => Promise<unknown>) {
  let sent = 0;
  let last: string | null = null;
  return (message: string) => {
    if (sent >= MAX_REPORTS || message === last) return;
    sent++;
    last = message;
    // A report that cannot be written has nowhere else to go.
    send(message).catch(() => {});
  };
}

export function installErrorReporter(target: Window, report: (message: string) => void): () => void {
  const onError = (e: ErrorEvent) => report(uncaughtText(e));
  const onRejection = (e: PromiseRejectionEvent) => report(rejectionText(e.reason));
  const onCsp = (e: SecurityPolicyViolationEvent) => report(cspText(e));
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  target.document.addEventListener('securitypolicyviolation', onCsp);
  return () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
    target.document.removeEventListener('securitypolicyviolation', onCsp);
  };
}
