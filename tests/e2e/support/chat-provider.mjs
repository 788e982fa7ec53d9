// A language-model provider on loopback that speaks the OpenAI chat-completions form: each
// request's body goes to `answer(json)`, and anything but a POST to ".../chat/completions" is
// 404. `requests` keeps the bodies in order.
//
// The answer (or a promise of it, for a reply that waits) is the reply's text, or an object:
// {content, toolCalls: [{id, name, arguments}]} for a reply that calls tools, and for a streamed
// request ({stream: true}) {chunks: [...], delayMs} to send the text in pieces as an event
// stream, one piece every `delayMs`. A streamed request whose answer is a plain text gets it in
// one piece.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { invoke } from './page.mjs';
import { loopback } from './loopback.mjs';

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

function message(reply) {
  if (typeof reply === 'string') return { role: 'assistant', content: reply };
  const m = { role: 'assistant', content: reply.content ?? (reply.chunks ?? []).join('') };
  if (reply.toolCalls?.length)
    m.tool_calls = reply.toolCalls.map((c) => ({
      id: c.id,
      type: 'function',
      function: { name: c.name, arguments: typeof c.arguments === 'string' ? c.arguments : JSON.stringify(c.arguments ?? {}) },
    }));
  return m;
}

async function sendStream(res, reply) {
  const pieces = typeof reply === 'string' ? [reply] : reply.chunks ?? [reply.content ?? ''];
  const delay = typeof reply === 'string' ? 0 : reply.delayMs ?? 0;
  res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
  // The response closes early when the client drops the stream (the request's own 'close' comes
  // as soon as its body was read).
  let gone = false;
  res.on('close', () => (gone = !res.writableEnded));
  for (const delta of pieces) {
    if (gone) return;
    res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: delta }, finish_reason: null }] })}\n\n`);
    if (delay) await sleep(delay);
  }
  if (gone) return;
  res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] })}\n\n`);
  res.end('data: [DONE]\n\n');
}

export function chatProvider(answer) {
  const requests = [];
  // Streams the client dropped before their end (a cancelled answer).
  const dropped = [];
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
      void Promise.resolve(answer(json)).then((reply) => {
        if (json.stream) {
          res.on('close', () => !res.writableEnded && dropped.push(json));
          void sendStream(res, reply);
          return;
        }
        const m = message(reply);
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ choices: [{ index: 0, message: m, finish_reason: m.tool_calls ? 'tool_calls' : 'stop' }] }));
      });
    });
  });
  return { requests, dropped, ...loopback(server) };
}

// The last message's text of a request body.
export const lastMessage = (json) => String(json.messages[json.messages.length - 1].content ?? '');

// The system text of a request body.
export const systemText = (json) => String(json.messages.find((m) => m.role === 'system')?.content ?? '');

// Leaves the program of `app` using the provider on `port` as the AI settings would: a cloud key
// stored and the provider chosen, with the fake's model.
export async function useChatProvider(app, port) {
  const r = await invoke(app.driver, 'provider_set_key', { provider: 'openai', key: 'sk-test' });
  assert.ok(r.ok, `provider_set_key: ${r.error}`);
  chooseChatProvider(app.home, port);
}

// The fake provider as the chosen one in the settings of `home`: written before the program
// starts, the page finds it chosen at its first look.
export function chooseChatProvider(home, port) {
  const config = path.join(home, '.config', 'vellumora');
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(
    path.join(config, 'active_provider.json'),
    JSON.stringify({ provider: 'openai', model_id: 'fake-model', base_url: `http://127.0.0.1:${port}/v1` }),
  );
}
