// The desktop's notification service for a run: `fake-notifications` (built with the tests,
// `$VELLUMORA_FAKE_NOTIFICATIONS`, else `tests/fake-notifications` beside `$VELLUMORA_BIN`) owns
// the service on the run's session bus and prints one JSON line for each notification shown.

import { spawn } from 'node:child_process';
import path from 'node:path';

// The desktop's notification service on the run's session bus: what it was asked to show.
export async function startNotifications(busAddress) {
  const program =
    process.env.VELLUMORA_FAKE_NOTIFICATIONS ??
    path.join(path.dirname(process.env.VELLUMORA_BIN ?? ''), 'tests', 'fake-notifications');
  const child = spawn(program, [], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const shown = [];
  let ready;
  const started = new Promise((resolve, reject) => {
    ready = resolve;
    child.once('exit', (code) => reject(new Error(`the notification service ended with ${code}`)));
  });
  let rest = '';
  child.stdout.on('data', (chunk) => {
    rest += chunk;
    for (let at = rest.indexOf('\n'); at >= 0; at = rest.indexOf('\n')) {
      const line = rest.slice(0, at);
      rest = rest.slice(at + 1);
      if (line === 'ready') ready();
      else if (line) shown.push(JSON.parse(line));
    }
  });
  await started;
  return { shown, stop: () => child.stdin.end() };
}
