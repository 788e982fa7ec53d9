// Starts the real service as a child process on a free loopback port and drives it with the
// account service's own client, as the front end does.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { createClient } from '@supabase/supabase-js';

const SERVER = fileURLToPath(new URL('../server.mjs', import.meta.url));
export const KEY = 'test-publishable-key';
const DEADLINE_MS = 10_000;

// Polls `check` until it answers something truthy, failing after the deadline.
export async function wait_until(check, what, deadline_ms = DEADLINE_MS) {
  const end = Date.now() + deadline_ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

export async function start_service(args = []) {
  const child = spawn(process.execPath, [SERVER, '--port', '0', '--anon-key', KEY, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  let stderr = '';
  let exited = false;
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  child.on('exit', () => {
    exited = true;
  });
  createInterface({ input: child.stdout }).on('line', (line) => lines.push(line));
  const listening = await wait_until(
    () => {
      if (exited) throw new Error(`service exited: ${stderr}`);
      return lines.find((l) => l.startsWith('LISTENING: '));
    },
    'the service to listen',
  );
  const url = listening.slice('LISTENING: '.length);
  return {
    url,
    lines,
    // The first printed line starting with `prefix` at or after index `from`.
    next_line(prefix, from) {
      return wait_until(() => lines.slice(from).find((l) => l.startsWith(prefix)), `a line "${prefix}"`);
    },
    fetch(path, { method = 'GET', headers = {}, body } = {}) {
      const all = { apikey: KEY, ...headers };
      let payload = body;
      if (body !== undefined && typeof body !== 'string') {
        payload = JSON.stringify(body);
        all['Content-Type'] ??= 'application/json';
      }
      return fetch(`${url}${path}`, { method, headers: all, body: payload, redirect: 'manual' });
    },
    async stop() {
      if (exited) return;
      const gone = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      await gone;
    },
  };
}

// The client as the front end configures it: PKCE, its session in a storage adapter.
export function make_client(service) {
  const items = new Map();
  const storage = {
    getItem: async (key) => items.get(key) ?? null,
    setItem: async (key, value) => {
      items.set(key, value);
    },
    removeItem: async (key) => {
      items.delete(key);
    },
  };
  const client = createClient(service.url, KEY, {
    auth: { flowType: 'pkce', storage, autoRefreshToken: false, detectSessionInUrl: false, persistSession: true },
    // Node 20 has no WebSocket; these tests never open the realtime channel.
    realtime: {
      transport: class {
        constructor() {
          throw new Error('realtime is not used');
        }
      },
    },
  });
  return { client, items };
}

// Asks for an e-mail link and answers the code of the link the service printed.
export async function request_link(service, client, email) {
  const from = service.lines.length;
  const { error } = await client.auth.signInWithOtp({
    email,
    options: { emailRedirectTo: 'https://web.example.test/auth/return' },
  });
  if (error) throw error;
  const line = await service.next_line('SIGN-IN LINK: ', from);
  return new URL(line.slice('SIGN-IN LINK: '.length)).searchParams.get('code');
}

export async function sign_in(service, email) {
  const made = make_client(service);
  const code = await request_link(service, made.client, email);
  const { data, error } = await made.client.auth.exchangeCodeForSession(code);
  if (error) throw error;
  return { ...made, session: data.session, user: data.user };
}

export function claims_of(access_token) {
  return JSON.parse(Buffer.from(access_token.split('.')[1], 'base64url').toString('utf8'));
}
