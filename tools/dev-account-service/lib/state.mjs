// Everything the service knows, as one plain object so that it can be written to a JSON file
// and read back. Sign-in codes and refresh tokens are kept only as SHA-256 digests.
import { createHash, randomBytes } from 'node:crypto';
import { readFileSync, writeFileSync, renameSync, existsSync } from 'node:fs';

const STATE_VERSION = 1;

export function digest(token) {
  return createHash('sha256').update(String(token)).digest('hex');
}

export function random_token(bytes = 32) {
  return randomBytes(bytes).toString('base64url');
}

function empty_state() {
  return {
    version: STATE_VERSION,
    jwt_secret: random_token(32),
    users: {},
    flows: {},
    sessions: {},
    refresh_tokens: {},
    tables: {},
    objects: {},
  };
}

export class Store {
  constructor({ file = null } = {}) {
    this.file = file;
    this.data = empty_state();
    // True when the state came from the file: seed rows are then already in it.
    this.restored = false;
    if (file && existsSync(file)) {
      const loaded = JSON.parse(readFileSync(file, 'utf8'));
      if (!loaded || loaded.version !== STATE_VERSION) {
        throw new Error(`state file ${file} is not a state file of this service`);
      }
      this.data = { ...empty_state(), ...loaded };
      this.restored = true;
    }
  }

  table(name) {
    if (!this.data.tables[name]) this.data.tables[name] = [];
    return this.data.tables[name];
  }

  user_by_email(email) {
    const wanted = email.toLowerCase();
    return Object.values(this.data.users).find((u) => u.email === wanted) ?? null;
  }

  // Writes the whole state after a change. The file is replaced in one step so that a crash
  // while writing never leaves half a file; it holds the token secret, so only the owner reads it.
  save() {
    if (!this.file) return;
    const tmp = `${this.file}.tmp-${process.pid}`;
    writeFileSync(tmp, JSON.stringify(this.data), { mode: 0o600 });
    renameSync(tmp, this.file);
  }
}
