// A stand-in for the update service on loopback: a signing key made for the run (minisign's
// public-key and signature files, prehashed form) and a manifest with a payload to download.

import crypto from 'node:crypto';
import http from 'node:http';

export class SigningKey {
  constructor() {
    const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
    this.privateKey = privateKey;
    this.publicRaw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
    this.keyId = crypto.randomBytes(8);
  }

  // The Base64 text of the two-line public-key file, as the program is configured with it.
  publicKeySetting() {
    const id = Buffer.from(this.keyId).reverse().toString('hex').toUpperCase();
    const line = Buffer.concat([Buffer.from('Ed'), this.keyId, this.publicRaw]).toString('base64');
    return Buffer.from(`untrusted comment: minisign public key ${id}\n${line}\n`).toString('base64');
  }

  // The Base64 text of a signature file for `payload`, as the manifest carries it.
  sign(payload, trusted = 'timestamp:1700000000') {
    const digest = crypto.createHash('blake2b512').update(payload).digest();
    const signature = crypto.sign(null, digest, this.privateKey);
    const line = Buffer.concat([Buffer.from('ED'), this.keyId, signature]).toString('base64');
    const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(trusted)]), this.privateKey);
    const file = `untrusted comment: signature\n${line}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`;
    return Buffer.from(file).toString('base64');
  }
}

// Serves "/updater/latest.json" offering `version` with `payload` signed by `signature`.
export async function startUpdateService({ version, payload, signature, notes = 'Bug fixes.' }) {
  const server = http.createServer((req, res) => {
    const base = `http://127.0.0.1:${server.address().port}`;
    if (req.url === '/updater/latest.json') {
      const manifest = {
        version,
        notes,
        pub_date: '2026-12-01T00:00:00Z',
        platforms: { 'linux-x86_64': { url: `${base}/download/vellumora`, signature } },
      };
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(manifest));
    } else if (req.url === '/download/vellumora') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': payload.length });
      res.end(payload);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/updater/latest.json`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}
