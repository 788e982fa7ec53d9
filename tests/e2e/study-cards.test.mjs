// The card editors as a learner meets them: a new card with a picture (a clip of a type the
// program does not take is refused), the picture on the card's front, the analysis of real
// cards by the language model (a local stand-in speaking the OpenAI-compatible protocol) and
// its review, the merge of two cards for one word, and the card editor with a new deck.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key, until } from 'selenium-webdriver';

import { dialogAnswers } from './support/dialogs.mjs';
import { createRoot, waitFor } from './support/launcher.mjs';
import { absent, clickOn, invoke, screenshot, shown, waitForText } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 30000;

// The model's analyses: the forms of "run" share one entry; other words get an answer that is
// no analysis.
const kLemmas = { running: ['run', 'VERB'], runs: ['run', 'VERB'] };

// An OpenAI-compatible chat endpoint that analyses the saved item named in the prompt and
// answers anything else with a short text.
function startModel() {
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      let content = 'A short answer.';
      try {
        const system = JSON.parse(body).messages?.[0]?.content ?? '';
        const item = /Saved item: (.*)/.exec(system)?.[1]?.trim();
        if (item) {
          const [lemma, upos] = kLemmas[item] ?? [];
          content = !lemma ? 'No idea.' : JSON.stringify({ entryKind: 'word', lemma, upos, lexicalFeatures: {}, occurrenceFeatures: {}, uncertainty: item === 'runs' ? 'a noun is possible' : null });
        }
      } catch {
        // not a chat request: the short text
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ id: 'x', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

describe('card editors', { timeout: 280000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-cards-'));
  const answers = dialogAnswers(dir);
  const picture = path.join(dir, 'moon.png');
  let model;
  let run;
  let driver;

  const call = async (name, args = {}) => {
    const r = await invoke(driver, name, args);
    assert.ok(r.ok, `${name}: ${r.error}`);
    return r.value;
  };
  const click = (id) => clickOn(driver, id);
  const cards = () => call('vocab_list_all_cards');
  const card = async (word) => (await cards()).find((c) => c.targetWord === word);
  const byId = async (id) => (await cards()).find((c) => c.cardId === id);
  const ids = {};
  const openBrowse = async () => {
    await click('nav-player');
    await click('nav-card-study');
    await click('vstudy-tab-browse');
    await shown(driver, 'study-browse');
    // The rows have arrived.
    await driver.wait(until.elementLocated(By.css('[data-testid="study-browse"] table[aria-busy="false"]')), kMs);
  };
  // Whether a picture finished loading and has pixels.
  const loaded = (el) => driver.executeScript('const i = arguments[0]; return i.complete && i.naturalWidth > 0;', el);
  const focusRingOnTab = async (presses) => {
    for (let i = 0; i < presses; i++) {
      await driver.actions().sendKeys(Key.TAB).perform();
      const ring = await driver.executeScript("const a = document.activeElement; return !!a && a !== document.body && a.matches(':focus-visible');");
      assert.ok(ring, `Tab ${i + 1} shows a focus ring`);
    }
  };

  before(async () => {
    const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x200:rate=1', '-frames:v', '1', picture], { encoding: 'utf8', timeout: 60000 });
    assert.equal(r.status, 0, r.stderr);
    model = await startModel();
    const root = createRoot();
    const config = path.join(root, 'home', '.config', 'vellumora');
    fs.mkdirSync(config, { recursive: true });
    fs.writeFileSync(
      path.join(config, 'active_provider.json'),
      JSON.stringify({ provider: 'local', model_id: null, base_url: `http://127.0.0.1:${model.address().port}/v1` }),
    );
    run = await startSignedIn({ name: 'study-cards', env: answers.env, root });
    driver = run.app.driver;
  });
  after(async () => {
    await run?.stop();
    model?.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('a new card takes a picture, refuses an .avi clip, and shows the picture on its front', async () => {
    await click('nav-card-study');
    await shown(driver, 'study-empty');
    await click('study-new-card');
    await (await shown(driver, 'new-card-word')).sendKeys('ephemeral');
    await (await shown(driver, 'new-card-sentence')).sendKeys('Fame is ephemeral.');

    answers.push(path.join(dir, 'x.avi'));
    await click('new-card-media-clip');
    await waitForText(driver, 'new-card-media-error', 'Unsupported video type (mp4, m4v, webm, mov)');

    // Under the driver the picture input takes its file as WebDriver hands files to inputs.
    await (await shown(driver, 'new-card-media-file')).sendKeys(picture);
    const preview = await shown(driver, 'new-card-media-preview');
    await waitFor(() => loaded(preview), { ms: kMs, what: 'the picture preview' });
    assert.ok(await absent(driver, 'new-card-media-error'));
    await click('new-card-save');
    await waitFor(() => absent(driver, 'new-card-form'), { ms: kMs, what: 'the form to close' });
    const stored = await card('ephemeral');
    assert.equal(stored.mediaKind, 'image');
    assert.match(stored.mediaPath, /card_media\/[0-9a-f]{16}\.jpg$/);

    await waitForText(driver, 'study-pending', '1');
    await click('study-start');
    await waitForText(driver, 'study-word', 'ephemeral');
    const front = await shown(driver, 'study-picture');
    await waitFor(() => loaded(front), { ms: kMs, what: 'the picture on the front' });

    // A word of the sentence becomes a card of its own through the word menu.
    await shown(driver, 'word-menu-hint');
    await click('word-Fame');
    await click('word-menu-add');
    await waitForText(driver, 'notice', /^Card added\. It will come up as a new card\./);
    const fame = await card('fame');
    assert.equal(fame.sentence, 'Fame is ephemeral.');
    assert.equal(await (await shown(driver, 'study-card')).getAttribute('data-side'), 'front');
    await click('study-end');
    await shown(driver, 'study-idle');
  });

  test('the model analyses real cards; the review confirms one, and a card with a note stays separate', async () => {
    for (const [targetWord, sentence, userNote] of [
      ['running', 'She was running late.', ''],
      ['runs', 'He runs every day.', 'third person'],
    ]) {
      const made = await call('vocab_add_manual_card', { targetWord, sentence, userNote, deckId: null, cardTypeId: null, mediaFile: null, mediaKind: null });
      ids[targetWord] = made.cardId;
    }
    await waitFor(async () => (await cards()).filter((c) => ['running', 'runs'].includes(c.targetWord) && c.analysisState === 'proposed').length === 2, {
      ms: 60000,
      what: 'both analyses proposed',
    });
    await openBrowse();
    await waitForText(driver, 'browse-count-new', '4');
    // The analysis filter finds the cards waiting for review.
    await (await shown(driver, 'browse-filter-analysis')).sendKeys('Needs review');
    await waitFor(() => absent(driver, 'browse-row-ephemeral'), { ms: kMs, what: 'the filter to narrow the list' });
    await waitForText(driver, 'browse-clear-filters', 'Clear all (1)');

    await click('browse-review-running');
    await waitForText(driver, 'analysis-surface', 'running');
    assert.equal(await (await shown(driver, 'analysis-lemma')).getAttribute('value'), 'run');
    assert.ok(await absent(driver, 'analysis-existing'), 'no entry for "run" yet');
    await click('analysis-confirm');
    await waitFor(() => absent(driver, 'analysis-dialog'), { ms: kMs, what: 'the dialog to close' });
    // The confirmed card is the entry's: it carries the dictionary form now.
    await waitFor(async () => (await byId(ids.running))?.analysisState === 'confirmed', { ms: kMs, what: 'running confirmed' });
    assert.equal((await byId(ids.running)).targetWord, 'run');

    await click('browse-review-runs');
    await waitForText(driver, 'analysis-unsure', "The model wasn't sure: a noun is possible");
    await shown(driver, 'analysis-existing');
    // The note is the card's own: it cannot become a form of the entry.
    await waitForText(
      driver,
      'analysis-not-foldable',
      'This card already has reviews, a note or media, so keep it separate for now — you can merge them in Possible duplicates.',
    );
    assert.doesNotMatch(await (await shown(driver, 'analysis-dialog')).getText(), /Add as a form/);
    await focusRingOnTab(4);
    await screenshot(run.app, 'analysis.png');
    await click('analysis-decision-separate');
    await click('analysis-confirm');
    await waitFor(() => absent(driver, 'analysis-dialog'), { ms: kMs, what: 'the dialog to close' });
    await waitFor(async () => (await byId(ids.runs))?.analysisState === 'confirmed', { ms: kMs, what: 'runs confirmed' });
    assert.equal((await byId(ids.runs)).targetWord, 'runs');
    await click('browse-clear-filters');
    await shown(driver, 'browse-row-ephemeral');
  });

  test('two cards for one word merge into the one whose schedule is kept', async () => {
    await openBrowse();
    // Cards without a language are told apart by their sentences' languages; the learner sets
    // it for all of them at once.
    await click('browse-select-page');
    await waitForText(driver, 'browse-selected', '4 selected');
    await (await shown(driver, 'browse-bulk-lang')).sendKeys('en');
    await waitFor(async () => (await cards()).every((c) => c.lang === 'en'), { ms: kMs, what: 'the language set on every card' });
    await waitForText(driver, 'browse-duplicates', 'Possible duplicates (1)');
    await click('browse-duplicates');
    await waitForText(driver, 'duplicates-position', '1 of 1');
    await click('duplicates-keep-run');
    await click('duplicates-merge');
    await waitForText(driver, 'notice', /2 cards merged into one\./);
    await shown(driver, 'duplicates-empty');
    const left = (await cards()).map((c) => c.cardId);
    assert.ok(left.includes(ids.running));
    assert.ok(!left.includes(ids.runs));
    await click('duplicates-close');
    await waitFor(() => absent(driver, 'browse-duplicates'), { ms: kMs, what: 'the duplicates button to go' });
  });

  test('the card editor saves the note, a new deck and tags, and asks before dropping changes', async () => {
    await openBrowse();
    await click('browse-manage');
    await click('deck-new');
    await (await shown(driver, 'deck-new-name')).sendKeys('Verbs', Key.ENTER);
    await shown(driver, 'deck-Verbs');

    await click('browse-edit-run');
    const editor = await shown(driver, 'card-editor');
    // The merge brought the other card's note along; the learner writes a new one.
    const note = await shown(driver, 'editor-note');
    assert.equal(await note.getAttribute('value'), 'third person');
    await note.sendKeys(Key.END, ...Array('third person'.length).fill(Key.BACK_SPACE), 'late = not on time');
    await click('editor-tab-back');
    await shown(driver, 'editor-ipa-us');
    await click('editor-tab-organize');
    await (await shown(driver, 'editor-deck')).sendKeys('Verbs');
    await (await shown(driver, 'editor-tags')).sendKeys('verb, phrasal verb');
    await focusRingOnTab(3);
    await screenshot(run.app, 'study-editor.png');

    // Leaving with unsaved changes asks; staying keeps them.
    await click('editor-cancel');
    const ask = await shown(driver, 'confirm-dialog');
    assert.match(await ask.getText(), /Discard your unsaved changes\?/);
    await (await ask.findElement(By.xpath(".//button[text()='Cancel']"))).click();
    await waitFor(() => absent(driver, 'confirm-dialog'), { ms: kMs, what: 'the question to close' });
    assert.ok(await editor.isDisplayed());
    await click('editor-save');
    await waitFor(() => absent(driver, 'card-editor'), { ms: kMs, what: 'the editor to close' });

    const saved = await byId(ids.running);
    assert.equal(saved.userNote, 'late = not on time');
    assert.equal(saved.deckName, 'Verbs');
    assert.deepEqual([...saved.tags].sort(), ['phrasal verb', 'verb']);
    // The deck filter counts the card in its deck.
    const deckFilter = await shown(driver, 'browse-filter-deck');
    await waitFor(async () => /Verbs \(1\)/.test(await deckFilter.getText()), { ms: kMs, what: 'the deck filter count' });
  });
});
