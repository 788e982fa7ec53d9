// A language-model provider on loopback that speaks the OpenAI chat-completions form: each
// request's body goes to `answer(json)`, whose text is the reply's content; anything but a POST
// to ".../chat/completions" is 404. `requests` keeps the bodies in order.

import http from 'node:http';

export function chatProvider(answer) {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      if (req.method !== 'POST' || !req.url.endsWith('/chat/completions')) {
        res.writeHead(404).end();
        return;
      }
      const json = JSON.parse(body);
      requests.push(json);
      const content = answer(json);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
    });
  });
  return {
    requests,
    listen: () => new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server.address().port))),
    close: () => new Promise((ok) => server.close(ok)),
  };
}

// The last message's text of a request body.
export const lastMessage = (json) => String(json.messages[json.messages.length - 1].content ?? '');
