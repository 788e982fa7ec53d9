// The Vocabulary tab's language-model tools in the real program, with a scripted
// OpenAI-compatible provider on loopback as the active provider: a word card made from a line
// (marked in the line, its analysis state, Undo), the clean-up of names and non-words, and
// example sentences filled for the cards of the media.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { waitFor } from './support/launcher.mjs';
import { absent, byTestId, shown, waitForText } from './support/page.mjs';
import { chatProvider, lastMessage, useChatProvider } from './support/chat-provider.mjs';
import { playerSession } from './support/player-session.mjs';

const kMs = 60000;

// Takes "harbour" for a place name (the only non-word), writes an example sentence around the target word, and
// answers anything else with an empty object.
function fakeProvider() {
  return chatProvider((json) => {
    const ask = lastMessage(json);
    const target = /Target word: "([^"]+)"/.exec(ask);
    if (ask.includes('pick the ones that are NOT English')) return '["harbour"]';
    if (target) return `I saw [[${target[1]}]] today.`;
    return '{}';
  });
}

// A few graded words added to the data folder's word dictionary (made from the seed at start).
function writeDictionary(home) {
  const dir = path.join(home, '.local', 'share', 'com.vellumora.player');
  fs.mkdirSync(dir, { recursive: true });
  const rows = [
    ['the', 'a1', 'DET'], ['old', 'a1', 'ADJ'], ['car', 'a1', 'NOUN'], ['park', 'a1', 'VERB'], ['we', 'a1', 'PRON'],
    ['pick', 'a2', 'VERB'], ['up', 'a1', 'ADP'], ['pace', 'b2', 'NOUN'], ['harbour', 'b1', 'NOUN'], ['be', 'a1', 'AUX'],
    ['quiet', 'a2', 'ADJ'], ['tonight', 'a1', 'ADV'],
  ];
  const sql = [
    'CREATE TABLE IF NOT EXISTS dictionary (word TEXT NOT NULL, cefr TEXT, pos TEXT, definition_url TEXT, audio_url TEXT, UNIQUE(word, pos));',
    ...rows.map(([w, c, p]) => `INSERT OR IGNORE INTO dictionary (word, cefr, pos) VALUES ('${w}', '${c}', '${p}');`),
  ].join('\n');
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(dir, 'dictionary.db')], { input: sql });
}

const lines = ['Gatsby parked the old car', 'We pick up the pace', 'The harbour is quiet tonight'];

describe('the Vocabulary tab with a language model', { timeout: 900000 }, () => {
  const session = playerSession({ name: 'player-vocab', longSeconds: 15 });
  const { ids, call, open, pause } = session;
  const provider = fakeProvider();
  let run;
  let driver;
  let cues;

  before(async () => {
    const port = await provider.listen();
    await session.start();
    ({ run, driver } = session);
    // The seed is copied and set up in the background of the start: a lookup waits for it.
    await call('lookup_cefr_with_pos', { pairs: [] });
    writeDictionary(run.app.home);
    await useChatProvider(run.app, port);
    await call('import_subtitles', {
      videoId: ids.Lesson,
      cues: lines.map((text, i) => ({ start: 1 + 3 * i, end: 3 + 3 * i, text })),
      sourceTitle: null,
    });
    cues = await call('get_subtitles', { videoId: ids.Lesson });
    assert.deepEqual(
      cues.map((c) => c.text),
      lines,
    );
  });
  after(async () => {
    await session.stop();
    await provider.close();
  });

  const cardWords = async () => (await call('vocab_list_cards', { mediaId: ids.Lesson })).map((c) => c.targetWord);

  test('a word card from a line is marked there, shows its analysis and Undo removes it', async () => {
    await open('Lesson');
    await pause();
    const line = cues[1];
    await (await shown(driver, `sp-detail-${line.id}`)).click();
    await (await shown(driver, 'va-card-open')).click();
    await (await shown(driver, 'va-card-word-1')).click();
    await (await shown(driver, 'va-card-word-2')).click();
    assert.equal(await (await shown(driver, 'va-card-word')).getAttribute('value'), 'pick up');
    await (await shown(driver, 'va-card-create')).click();
    await waitForText(driver, 'va-card-notice', 'Card created for “pick up”.', kMs);
    assert.deepEqual(await cardWords(), ['pick up']);
    const stored = (await call('get_subtitles', { videoId: ids.Lesson })).find((c) => c.id === line.id);
    assert.equal(JSON.parse(stored.highlights)[0].exact, 'pick up');
    // The analysis runs in the background: whatever it comes to, the state is shown.
    await waitFor(async () => ['pending', 'proposed', 'failed'].includes(await (await shown(driver, 'va-card-analysis')).getAttribute('data-state')), {
      ms: kMs,
      what: 'the analysis state',
    });

    await (await shown(driver, 'va-card-undo')).click();
    await waitFor(async () => absent(driver, 'va-card-dialog'), { ms: kMs, what: 'the dialog to close' });
    await waitFor(async () => (await cardWords()).length === 0, { ms: kMs, what: 'the card to be deleted' });
    const after = (await call('get_subtitles', { videoId: ids.Lesson })).find((c) => c.id === line.id);
    assert.deepEqual(JSON.parse(after.highlights || '[]'), []);
    await (await shown(driver, 'cd-back')).click();
  });

  test('the AI clean-up excludes the names it picked after review', async () => {
    await open('Lesson');
    await pause();
    await (await shown(driver, 'sp-tab-vocabulary')).click();
    await shown(driver, 'vocab-coverage', kMs);
    await shown(driver, 'vocab-cov-word-harbour', kMs).catch(async (e) => {
      throw new Error(`${e.message}; coverage ${JSON.stringify(await call('vocab_coverage', { videoId: ids.Lesson }))}`);
    });
    await (await shown(driver, 'va-cleanup-run')).click();
    await waitForText(driver, 'va-cleanup-message', 'The AI picked 1 name or non-word. Untick it if you want to keep it.', kMs);
    assert.ok(provider.requests.map(lastMessage).some((r) => r.includes('pick the ones that are NOT English') && r.includes('harbour')));
    await (await shown(driver, 'va-cleanup-apply')).click();
    await waitForText(driver, 'va-cleanup-message', 'Excluded 1 word.', kMs);
    await waitFor(async () => absent(driver, 'vocab-cov-word-harbour'), { ms: kMs, what: 'harbour to leave the list' });
    const excluded = await call('vocab_excluded_words', {});
    assert.ok(
      excluded.some((w) => w.lemma === 'harbour'),
      JSON.stringify(excluded),
    );
  });

  test('cards added from the list get their example sentences filled', async () => {
    await (await shown(driver, 'vocab-top10')).click();
    await (await shown(driver, 'vocab-add-selected')).click();
    await waitFor(async () => (await call('vocab_cards_missing_example', { videoId: ids.Lesson })).length > 0, { ms: kMs, what: 'the new cards' });
    // The button is drawn again (or for a moment not at all) while the tab reloads its count, so
    // it is looked up afresh, beside a fresh count, on every poll.
    let missing = [];
    await waitFor(
      async () => {
        missing = await call('vocab_cards_missing_example', { videoId: ids.Lesson });
        const [fill] = await driver.findElements(byTestId('va-examples-fill'));
        return fill != null && (await fill.getText()) === `Fill examples for ${missing.length} cards`;
      },
      { ms: kMs, what: 'the count' },
    );
    await (await shown(driver, 'va-examples-fill')).click();
    if (missing.length > 5) {
      const dialog = await shown(driver, 'confirm-dialog');
      assert.match(await dialog.getText(), new RegExp(`This makes ${missing.length} calls using your OpenAI API key\\.`));
      await (await dialog.findElement(By.xpath(".//button[text()='Generate']"))).click();
    }
    await waitForText(driver, 'va-examples-status', `Examples ready for ${missing.length} cards.`, 120000);
    assert.deepEqual(await call('vocab_cards_missing_example', { videoId: ids.Lesson }), []);
    await waitFor(async () => absent(driver, 'va-examples-fill'), { ms: kMs, what: 'the fill button to go' });
    await (await shown(driver, 'sp-tab-subtitles')).click();
  });

  test('closing the window ends the program with 0 and no sanitizer report', async () => {
    assert.equal(await run.app.close(), 0);
    const log = fs.readFileSync(path.join(run.app.artifacts, 'program.log'), 'utf8');
    assert.doesNotMatch(log, /ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:/);
  });
});
