// A word card's analysis when the model cannot be reached: with "My computer" chosen and no local
// model server running, a new card (made from a line, or in card study) tries its analysis, and
// when the tries have ended says in words that it failed, with a way to try again; with the
// server answering, the learner tries again and sees the analysis. The card's back says why it
// has no answer. The worker's wait between tries is made short with the development build's
// VELLUMORA_ANALYSIS_WAIT_MS.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { waitFor } from './support/launcher.mjs';
import { absent, screenshot, shown, waitForText } from './support/page.mjs';
import { playerSession } from './support/player-session.mjs';

const kMs = 60000;

// The local model server on its port: healthy, and a chat answer that analyses the saved item of
// the prompt. `requests` counts the chat requests.
function startEngine(port) {
  const engine = { requests: 0 };
  engine.server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      if (req.method === 'GET' && req.url === '/health') {
        res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"status":"ok"}');
        return;
      }
      if (req.method !== 'POST' || !req.url.endsWith('/chat/completions')) {
        res.writeHead(404).end();
        return;
      }
      engine.requests++;
      let content = 'A short answer.';
      try {
        const system = JSON.parse(body).messages?.[0]?.content ?? '';
        const item = /Saved item: (.*)/.exec(system)?.[1]?.trim();
        if (item) content = JSON.stringify({ entryKind: 'word', lemma: item.toLowerCase(), upos: 'NUM', lexicalFeatures: {}, occurrenceFeatures: {}, uncertainty: null });
      } catch {
        // not JSON: the short answer
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ id: 'x', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
    });
  });
  return new Promise((resolve, reject) => {
    engine.server.once('error', reject);
    engine.server.listen(port, '127.0.0.1', () => resolve(engine));
  });
}

describe('a word card whose analysis cannot be made', { timeout: 600000 }, () => {
  const session = playerSession({ name: 'card-analysis', longSeconds: 3, env: { VELLUMORA_ANALYSIS_WAIT_MS: '300' } });
  const { call, open, pause } = session;
  let run;
  let driver;
  let engine;

  before(async () => {
    await session.start();
    ({ run, driver } = session);
    // "My computer" with a model downloaded: the local model server at its own address, which
    // nothing answers yet.
    const config = path.join(run.app.home, '.config', 'vellumora');
    fs.mkdirSync(config, { recursive: true });
    fs.writeFileSync(path.join(config, 'active_provider.json'), JSON.stringify({ provider: 'local', model_id: null, base_url: null }));
    fs.mkdirSync(path.join(run.app.home, 'models'), { recursive: true });
    fs.writeFileSync(path.join(run.app.home, 'models', 'tiny-chat.gguf'), 'GGUF');
  });
  after(async () => {
    await session.stop();
    stopEngine();
  });
  const stopEngine = () => {
    engine?.server.closeAllConnections();
    engine?.server.close();
    engine = null;
  };
  const port = () => Number(run.app.env.VELLUMORA_LOCAL_SERVER_PORT);

  test('says the analysis failed once the tries have ended, and Retry analyses it with the server up', async () => {
    await open('Lesson');
    await pause();
    const [line] = await call('get_subtitles', { videoId: session.ids.Lesson });
    await (await shown(driver, `sp-detail-${line.id}`)).click();
    await (await shown(driver, 'va-card-open')).click();
    await (await shown(driver, 'va-card-word-0')).click();
    await (await shown(driver, 'va-card-create')).click();
    await waitForText(driver, 'va-card-notice', 'Card created for “One”.', kMs);

    // No server: the card says why its analysis failed and offers to try again.
    await waitForText(driver, 'va-card-analysis', /^Analysis failed: LLM server is not reachable\. .* Retry$/, kMs);
    assert.equal(await (await shown(driver, 'va-card-analysis')).getAttribute('data-state'), 'failed');
    await screenshot(run.app, 'analysis-failed.png');

    engine = await startEngine(port());
    await (await shown(driver, 'va-card-retry')).click();
    await (await shown(driver, 'va-card-review', kMs)).click();
    await shown(driver, 'analysis-dialog');
    await waitFor(async () => (await (await shown(driver, 'analysis-lemma')).getAttribute('value')) === 'one', { ms: kMs, what: 'the proposed lemma' });
    assert.ok(engine.requests > 0);
    await (await shown(driver, 'analysis-close')).click();
    await waitFor(() => absent(driver, 'analysis-dialog'), { ms: kMs, what: 'the dialog to close' });
    await session.closeDialogs();
  });

  test("a card made in study shows its back's failure in words, and Check this word retries it", async () => {
    stopEngine();
    await (await driver.findElement(By.css('.back-to-library'))).click();
    await shown(driver, 'library-frame');
    await (await shown(driver, 'nav-card-study')).click();
    await (await shown(driver, 'study-new-card')).click();
    await (await shown(driver, 'new-card-word')).sendKeys('harbour');
    await (await shown(driver, 'new-card-sentence')).sendKeys('The boats left the harbour.');
    await (await shown(driver, 'new-card-save')).click();
    await waitFor(() => absent(driver, 'new-card-form'), { ms: kMs, what: 'the form to close' });

    // The back is made by the model too: without it, the reason is told in place.
    await (await shown(driver, 'study-start')).click();
    await shown(driver, 'study-card');
    await session.focusPage();
    await session.press(' ');
    await waitForText(driver, 'study-answer', /^No answer could be made for this card\. \S/, kMs);
    await (await shown(driver, 'study-end')).click();
    await shown(driver, 'study-idle');

    const harbour = async () => (await call('vocab_list_all_cards')).find((c) => c.targetWord === 'harbour');
    await waitFor(async () => (await harbour())?.analysisState === 'failed', { ms: kMs, what: 'the tries to end' });
    await (await shown(driver, 'vstudy-tab-browse')).click();
    await (await shown(driver, 'browse-review-harbour')).click();
    await waitForText(driver, 'analysis-failed', /^Analysis failed: LLM server is not reachable\./);
    engine = await startEngine(port());
    await (await shown(driver, 'analysis-retry')).click();
    await waitFor(async () => (await (await shown(driver, 'analysis-lemma', kMs)).getAttribute('value')) === 'harbour', { ms: kMs, what: 'the proposed lemma' });
    await (await shown(driver, 'analysis-close')).click();
    await waitFor(() => absent(driver, 'analysis-dialog'), { ms: kMs, what: 'the dialog to close' });
  });
});
