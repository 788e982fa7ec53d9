// A fake of the public model hub for a test: every "/<owner>/<repository>/resolve/<revision>/..."
// file exists. A voice ("…/voices/<name>.bin") has the size the voice pack expects; any other
// file has `bytes` bytes, sent at once, or over about `slowMs` when its name ends one of `slow`
// (so that a test sees the progress and can stop it). Requests are kept in `requests`.

import http from 'node:http';

import { loopback } from './loopback.mjs';

const kVoiceBytes = 522240;

export async function startModelHub({ bytes = 256 * 1024, slow = [], slowMs = 20000 } = {}) {
  const requests = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://hub');
    requests.push(url.pathname);
    if (req.method !== 'GET' || !/^\/[^/]+\/[^/]+\/resolve\/[^/]+\/.+/.test(url.pathname)) {
      res.writeHead(404);
      res.end();
      return;
    }
    const size = /\/voices\/[^/]+\.bin$/.test(url.pathname) ? kVoiceBytes : bytes;
    const body = Buffer.alloc(size, 7);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': size });
    if (!slow.some((name) => url.pathname.endsWith(name))) {
      res.end(body);
      return;
    }
    const pieces = 40;
    const step = Math.ceil(size / pieces);
    let sent = 0;
    const timer = setInterval(() => {
      if (res.destroyed) return clearInterval(timer);
      const next = Math.min(size, sent + step);
      res.write(body.subarray(sent, next));
      sent = next;
      if (sent >= size) {
        clearInterval(timer);
        res.end();
      }
    }, slowMs / pieces);
    res.on('close', () => clearInterval(timer));
  });
  const life = loopback(server);
  const port = await life.listen();
  return { url: `http://127.0.0.1:${port}`, requests, stop: life.close };
}
