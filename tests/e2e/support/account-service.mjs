// The local account service (tools/dev-account-service) for a test: started on a free loopback
// port, the sign-in links it prints read as they come, ended with the test.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { waitFor } from './launcher.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const serverScript = path.resolve(here, '../../../tools/dev-account-service/server.mjs');

const running = new Set();
process.once('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

// `logFile` receives the service's standard error (and its requests with `--verbose`).
export async function startAccountService({ logFile, args = [] }) {
  const log = fs.openSync(logFile, 'a');
  const child = spawn(process.execPath, [serverScript, '--port', '0', ...args], {
    stdio: ['ignore', 'pipe', log],
  });
  fs.closeSync(log);
  running.add(child);
  const ended = once(child, 'exit');
  ended.then(() => running.delete(child));

  let pending = '';
  const lines = [];
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    const parts = pending.split('\n');
    pending = parts.pop();
    for (const line of parts) {
      lines.push(line.trim());
      fs.appendFileSync(logFile, `stdout: ${line}\n`);
    }
  });
  const alive = () => {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`the account service ended with ${child.exitCode ?? child.signalCode}`);
    }
  };
  const valueOf = (prefix, from = 0) => {
    const line = lines.slice(from).find((l) => l.startsWith(prefix));
    return line === undefined ? null : line.slice(prefix.length).trim();
  };

  const url = await waitFor(
    () => {
      alive();
      return valueOf('LISTENING:');
    },
    { ms: 15000, what: 'the account service to listen' },
  );
  const key = await waitFor(() => valueOf('PUBLISHABLE KEY:'), {
    ms: 5000,
    what: "the account service's publishable key",
  });
  let linksTaken = 0;

  return {
    url,
    key,
    // The next sign-in link the service prints, one that no earlier call returned.
    async nextLink(ms = 20000) {
      const link = await waitFor(
        () => {
          alive();
          const found = lines.filter((l) => l.startsWith('SIGN-IN LINK:'));
          if (found.length <= linksTaken) return null;
          return found[linksTaken].slice('SIGN-IN LINK:'.length).trim();
        },
        { ms, what: 'a printed sign-in link' },
      );
      linksTaken += 1;
      return link;
    },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await ended;
      clearTimeout(timer);
    },
  };
}
