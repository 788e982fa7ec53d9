// HS256 access tokens. Only HS256 is accepted on the way in: a token that names another
// algorithm (including "none") is refused before its signature is looked at.
import { createHmac, timingSafeEqual } from 'node:crypto';

const HEADER = Buffer.from(JSON.stringify({ alg: 'HS256', typ: 'JWT' })).toString('base64url');

function sign(secret, data) {
  return createHmac('sha256', secret).update(data).digest();
}

export function encode_jwt(claims, secret) {
  const payload = Buffer.from(JSON.stringify(claims)).toString('base64url');
  const signature = sign(secret, `${HEADER}.${payload}`).toString('base64url');
  return `${HEADER}.${payload}.${signature}`;
}

// Answers { claims } or { error: 'malformed' | 'signature' | 'expired' }.
export function decode_jwt(token, secret, now_seconds) {
  if (typeof token !== 'string') return { error: 'malformed' };
  const parts = token.split('.');
  if (parts.length !== 3) return { error: 'malformed' };
  let header;
  let claims;
  try {
    header = JSON.parse(Buffer.from(parts[0], 'base64url').toString('utf8'));
    claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch {
    return { error: 'malformed' };
  }
  if (!header || header.alg !== 'HS256' || !claims || typeof claims !== 'object') {
    return { error: 'malformed' };
  }
  const expected = sign(secret, `${parts[0]}.${parts[1]}`);
  const given = Buffer.from(parts[2], 'base64url');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    return { error: 'signature' };
  }
  if (typeof claims.exp !== 'number' || claims.exp <= now_seconds) return { error: 'expired' };
  return { claims };
}
