#!/usr/bin/env node
// A local stand-in for the hosted account service, for development and tests. It listens on
// 127.0.0.1 only and prints e-mail sign-in links on standard output instead of sending them.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { create_service, DEFAULTS } from './lib/service.mjs';

const USAGE = `usage: node server.mjs [options]
  --port N                    port on 127.0.0.1 (default: $PORT or ${DEFAULTS.port}; 0 picks a free one)
  --anon-key KEY              publishable key clients must send as "apikey" (default: ${DEFAULTS.anon_key})
  --token-lifetime SECONDS    lifetime of access tokens (default: ${DEFAULTS.token_lifetime})
  --refresh-reuse-interval S  how long a rotated refresh token is still honoured (default: ${DEFAULTS.refresh_reuse_interval})
  --state FILE                keep accounts, sessions and rows in FILE across restarts
  --seed FILE                 JSON {"tables": {"user_stats": [...], ...}} loaded into a fresh state
  --allow-redirect PREFIX     also allow provider sign-in to return to addresses starting with PREFIX
  --link-base URL             address the sign-in links point at (default: ${DEFAULTS.link_base})
  --verbose                   log each request's method, path and status on standard error`;

function parse_args(argv) {
  const options = { allowed_redirects: [] };
  if (process.env.PORT) options.port = process.env.PORT;
  const value_of = (i, name) => {
    if (i + 1 >= argv.length) throw new Error(`${name} needs a value`);
    return argv[i + 1];
  };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    switch (arg) {
      case '--port':
        options.port = value_of(i, arg);
        i += 1;
        break;
      case '--anon-key':
        options.anon_key = value_of(i, arg);
        i += 1;
        break;
      case '--token-lifetime':
        options.token_lifetime = value_of(i, arg);
        i += 1;
        break;
      case '--refresh-reuse-interval':
        options.refresh_reuse_interval = value_of(i, arg);
        i += 1;
        break;
      case '--state':
        options.state_file = resolve(value_of(i, arg));
        i += 1;
        break;
      case '--seed':
        options.seed = JSON.parse(readFileSync(value_of(i, arg), 'utf8'));
        i += 1;
        break;
      case '--allow-redirect':
        options.allowed_redirects.push(value_of(i, arg));
        i += 1;
        break;
      case '--link-base':
        options.link_base = value_of(i, arg);
        i += 1;
        break;
      case '--verbose':
        options.verbose = true;
        break;
      case '--help':
      case '-h':
        process.stdout.write(`${USAGE}\n`);
        process.exit(0);
        break;
      default:
        throw new Error(`unknown option ${arg}`);
    }
  }
  const whole = (name, text, min, max) => {
    if (text === undefined) return undefined;
    if (!/^\d+$/.test(String(text)) || Number(text) < min || Number(text) > max) {
      throw new Error(`${name} must be a whole number from ${min} to ${max}`);
    }
    return Number(text);
  };
  options.port = whole('--port', options.port, 0, 65535);
  options.token_lifetime = whole('--token-lifetime', options.token_lifetime, 1, 10 * 365 * 24 * 3600);
  options.refresh_reuse_interval = whole('--refresh-reuse-interval', options.refresh_reuse_interval, 0, 3600);
  if (options.anon_key === '') throw new Error('--anon-key must not be empty');
  if (options.link_base !== undefined) new URL(options.link_base);
  for (const [k, v] of Object.entries(options)) if (v === undefined) delete options[k];
  return options;
}

let options;
try {
  options = parse_args(process.argv.slice(2));
} catch (error) {
  process.stderr.write(`dev-account-service: ${error.message}\n${USAGE}\n`);
  process.exit(2);
}

let service;
try {
  service = create_service(options);
  const url = await service.listen();
  process.stdout.write(`LISTENING: ${url}\n`);
  process.stdout.write(`PUBLISHABLE KEY: ${service.options.anon_key}\n`);
} catch (error) {
  process.stderr.write(`dev-account-service: ${error.message}\n`);
  process.exit(1);
}

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, async () => {
    await service.close();
    process.exit(0);
  });
}
