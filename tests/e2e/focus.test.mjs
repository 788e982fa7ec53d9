// Where the keys go after a step, pressed as a learner presses them, in English and in Korean:
// after Show answer on a word card, a dictation card and a shadowing card's scored take, Space
// and Enter press no rating (Enter takes the suggested one, when there is one), the digits rate
// and Tab reaches the rating buttons; after New chat and after a match of the chat search what
// is typed goes into the message field; Tab from a note's title goes into its text; after "Index
// them", "Clear all" and a word-finding run the focus stays where the learner goes on. No step
// puts the focus anywhere by script: the program does, after real clicks and key presses.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { chatProvider, chooseChatProvider, lastMessage } from './support/chat-provider.mjs';
import { createRoot, waitFor } from './support/launcher.mjs';
import { makeClip } from './support/media.mjs';
import { absent, byTestId, clickOn, closeLeftOpen, focusedElement, invoke, shown, waitForFocus, waitForText } from './support/page.mjs';
import { srt } from './support/player-session.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 30000;
const kLanguages = ['en', 'ko'];
const kRatings = ['Again', 'Hard', 'Good', 'Easy'];

// The word-finding run's answer waits until the test has looked at the dialog during the run.
let releaseExtraction = () => {};
const provider = chatProvider(async (json) => {
  if (!lastMessage(json).startsWith('Lines:')) return 'Sure.';
  await new Promise((resolve) => (releaseExtraction = resolve));
  return JSON.stringify({ items: [{ kind: 'word', surface: 'harbour', lemma: 'harbour', upos: 'NOUN', meaning: 'a port', cue: 1 }] });
});

describe('where the keys go after a step', { timeout: 900000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-focus-'));
  const media = path.join(dir, 'Harbour.mp4');
  let run;
  let driver;
  let cueId;

  const call = async (name, args = {}) => {
    const r = await invoke(driver, name, args);
    assert.ok(r.ok, `${name}: ${r.error}`);
    return r.value;
  };
  const click = (id) => clickOn(driver, id);
  const press = (...keys) => driver.actions().sendKeys(...keys).perform();
  const attr = async (id, name) => (await shown(driver, id)).getAttribute(name);
  const side = () => attr('study-card', 'data-side');
  const onSide = (want) => waitFor(async () => (await side()) === want, { ms: kMs, what: `the card on its ${want}` });
  const tally = async () => {
    const out = {};
    for (const r of kRatings) out[r] = Number(await (await shown(driver, `study-tally-${r}`)).getText());
    return out;
  };
  const counted = (rating, before) => waitFor(async () => (await tally())[rating] === before[rating] + 1, { ms: kMs, what: `${rating} to be counted` });
  const value = (id) => driver.executeScript(`return document.querySelector('[data-testid="${id}"]').value;`);

  // The learner picks the interface language in Settings → General (a click on the option chooses
  // it, without the toolkit's pop-up list, which the driver cannot reach) and closes the window.
  const toLibrary = async () => {
    for (const back of await driver.findElements(By.css('.back-to-library'))) await clickOn(driver, back);
  };
  const choose = async (lang) => {
    // The player, open full size, has no navigation: the learner goes back to the library first.
    await toLibrary();
    await click('nav-settings');
    await click('settings-nav-general');
    const select = await shown(driver, 'settings-ui-language');
    await select.findElement(By.css(`option[value="${lang}"]`)).click();
    await waitFor(async () => (await driver.executeScript('return document.documentElement.lang;')) === lang, { ms: kMs, what: `the page in ${lang}` });
    await press(Key.ESCAPE);
    await waitFor(() => absent(driver, 'settings-window'), { ms: kMs, what: 'the settings to close' });
  };

  before(async () => {
    makeClip(media, { seconds: 5 });
    fs.writeFileSync(path.join(dir, 'Harbour.srt'), srt([[0.2, 2.8, 'The boats left the harbour.'], [3.0, 4.6, 'four five six']]));
    const port = await provider.listen();
    const root = createRoot();
    chooseChatProvider(path.join(root, 'home'), port);
    run = await startSignedIn({
      name: 'focus',
      root,
      // The microphone hears a short hum and then silence, so a take ends by itself. The cloud
      // services are pointed at a closed loopback port: nothing leaves the machine, and a take
      // gets no assessment, so no suggested rating.
      env: { VELLUMORA_AUDIO_INPUT: 'silence=0.3 tone=220,1.2,0.5 silence=3', QUILLMERE_PROXY_URL: 'http://127.0.0.1:9' },
    });
    driver = run.app.driver;
    await call('provider_set_key', { provider: 'openai', key: 'sk-test' });
    // Mining cuts clips with ffmpeg, which may take a while on a loaded machine.
    await driver.manage().setTimeouts({ script: 120000 });
    const [, cues] = await call('open_video', { videoPath: media, srtPath: path.join(dir, 'Harbour.srt') });
    cueId = cues[0].id;
    // A video for the AI chat to index, which it cannot without a text-embedding model.
    await call('import_sample', {});
  });
  // Each step starts from the view, as a step before it that failed may have left a window open:
  // the learner closes it.
  beforeEach(async () => {
    if (driver) await closeLeftOpen(driver, ['ex-dialog', 'settings-window']);
  });
  after(async () => {
    releaseExtraction();
    await run?.stop();
    await provider.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  for (const lang of kLanguages) {
    test(`${lang}: after Show answer Space and Enter press no rating, the digits rate, Tab reaches the ratings`, async () => {
      await choose(lang);
      for (const c of await call('vocab_list_all_cards')) await call('vocab_delete_card', { cardId: c.cardId });
      for (const c of await call('sentence_srs_list')) await call('sentence_srs_delete', { cardId: c.cardId });
      for (const [targetWord, sentence] of [['harbour', 'The boats left the harbour.'], ['anchor', 'They dropped the anchor.']]) {
        await call('vocab_add_manual_card', { targetWord, sentence, userNote: '', deckId: null, cardTypeId: null, mediaFile: null, mediaKind: null });
      }
      await call('sentence_mine_create', { subtitleIds: [cueId], targetSubtitleId: cueId, kinds: ['dictation', 'shadowing'] });

      await click('nav-player');
      await click('nav-card-study');
      await waitFor(async () => (await attr('study-start', 'disabled')) === null, { ms: kMs, what: 'the counts to load' });
      await click('study-start');

      // The back: Space and Enter rate nothing, Tab goes to the first rating, `key` rates.
      const back = async (what, key, rating, { space = true } = {}) => {
        await waitForFocus(driver, 'study-ratings');
        const before = await tally();
        if (space) await press(Key.SPACE);
        await press(Key.ENTER, Key.TAB);
        await waitForFocus(driver, `study-rate-${kRatings[0]}`);
        assert.deepEqual(await tally(), before, `${what}: Space or Enter rated`);
        assert.equal(await side(), 'back');
        await press(key);
        await counted(rating, before);
      };

      const seen = new Set();
      let words = 0;
      let suggested = null;
      while (seen.size < 4) {
        await waitFor(async () => !(await absent(driver, 'study-card')) && (await side()) === 'front', { ms: kMs, what: 'the next card' });
        const id = await attr('study-card', 'data-card-id');
        assert.ok(!seen.has(id), `card ${id} came again before the others`);
        seen.add(id);
        const kind = (await driver.findElements(byTestId('sentence-flow'))).length ? await attr('sentence-flow', 'data-kind') : 'vocab';
        if (kind === 'vocab') {
          // Show answer has the focus; the first word card is turned by Space, the second by Enter.
          await waitForFocus(driver, 'study-reveal');
          await press(words++ === 0 ? Key.SPACE : Key.ENTER);
          await onSide('back');
          await back('a word card', words === 1 ? '2' : '4', words === 1 ? 'Hard' : 'Easy');
        } else if (kind === 'dictation') {
          // The line heard, typed right: the check suggests a rating that ends the card's steps.
          await click('dictation-input');
          await press('The boats left the harbour.', Key.ENTER);
          await onSide('back');
          await waitForFocus(driver, 'study-ratings');
          suggested = await attr('study-suggested', 'data-rating');
          assert.ok(['Good', 'Easy'].includes(suggested), suggested);
          const before = await tally();
          await press(Key.SPACE, Key.ENTER);
          await counted(suggested, before);
        } else {
          // Space records (the card has the focus, not Show answer); the scored take's back
          // takes Space as another take, which rates nothing either.
          await waitForFocus(driver, 'study-card');
          const takes = async () => {
            await waitFor(async () => (await attr('sentence-flow', 'data-record')) === 'idle' && (await absent(driver, 'shadow-result')) === false, { ms: kMs, what: 'the take to be scored' });
            await waitForText(driver, 'shadow-composite', /\d/);
          };
          await press(Key.SPACE);
          await onSide('back');
          await takes();
          assert.ok(await absent(driver, 'study-suggested'), 'a take without an assessment suggests no rating');
          await waitForFocus(driver, 'study-ratings');
          const before = await tally();
          await press(Key.SPACE);
          await waitFor(async () => (await attr('sentence-flow', 'data-record')) !== 'idle', { ms: kMs, what: 'another take' });
          await takes();
          assert.deepEqual(await tally(), before, 'Space on the back rated');
          await back('a shadowing card', '3', 'Good', { space: false });
        }
      }
      const want = { Again: 0, Hard: 1, Good: 1, Easy: 1 };
      want[suggested] += 1;
      assert.deepEqual(await tally(), want);
      await click('study-end');
      await shown(driver, 'study-idle');
    });

    test(`${lang}: after New chat and a chosen match the keys go into the message field`, async () => {
      await choose(lang);
      await click('nav-chat');
      for (const id of ['chat-tool-agent', 'chat-tool-web', 'chat-tool-memory']) {
        const box = await shown(driver, id);
        if (await box.isSelected()) await box.click();
      }
      const input = await shown(driver, 'chat-input');
      await waitFor(() => input.isEnabled(), { ms: kMs, what: 'the model to be ready' });
      const chats = async () => (await driver.findElements(byTestId('chat-convo'))).length;
      const before = await chats();
      await click('chat-new');
      await waitFor(async () => (await chats()) === before + 1, { ms: kMs, what: 'the new chat' });
      await press(`harbour trip ${lang}`);
      assert.equal(await value('chat-input'), `harbour trip ${lang}`);
      // Space went into the message, not to New chat.
      assert.equal(await chats(), before + 1);
      await press(Key.ENTER);
      await waitFor(async () => (await driver.findElements(byTestId('chat-msg-assistant'))).length === 1, { ms: kMs, what: 'the answer' });

      await click('chat-search');
      await press(`trip ${lang}`);
      const found = await shown(driver, 'chat-search-result');
      await clickOn(driver, await found.findElement(byTestId('chat-search-open')));
      await waitFor(async () => (await value('chat-search')) === '', { ms: kMs, what: 'the search to clear' });
      await waitForFocus(driver, 'chat-input');
      await press('more');
      assert.equal(await value('chat-input'), 'more');
      await press(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE);
    });

    test(`${lang}: Tab from a new note's title goes into its text`, async () => {
      await choose(lang);
      await click('nav-notes');
      await click('notes-blank');
      await waitForFocus(driver, 'note-title');
      await driver.wait(async () => (await driver.findElements(By.css('[data-testid="note-editor"][contenteditable="true"]'))).length > 0, kMs);
      await press(Key.TAB);
      await waitForFocus(driver, 'note-editor');
      await press('harbour');
      await waitForText(driver, 'note-editor', 'harbour');
    });

    test(`${lang}: after "Index them" the focus stays on the indexing, from where Tab reaches the button again`, async () => {
      await choose(lang);
      await click('nav-settings');
      await click('settings-nav-data');
      await click('settings-indexing-run');
      await shown(driver, 'settings-indexing-failed', 60000);
      await waitForFocus(driver, 'settings-indexing');
      await press(Key.TAB);
      await waitForFocus(driver, 'settings-indexing-run');
      await press(Key.ESCAPE);
      await waitFor(() => absent(driver, 'settings-window'), { ms: kMs, what: 'the settings to close' });
    });

    test(`${lang}: after "Clear all" the focus stays on the filters, from where Tab reaches the first`, async () => {
      await choose(lang);
      if ((await call('vocab_list_all_cards')).length === 0) {
        await call('vocab_add_manual_card', { targetWord: 'harbour', sentence: 'The boats left the harbour.', userNote: '', deckId: null, cardTypeId: null, mediaFile: null, mediaKind: null });
      }
      await click('nav-player');
      await click('nav-card-study');
      await click('vstudy-tab-browse');
      const analysis = await shown(driver, 'browse-filter-analysis');
      await (await analysis.findElement(By.css('option[value="none"]'))).click();
      await click('browse-clear-filters');
      await waitFor(() => absent(driver, 'browse-clear-filters'), { ms: kMs, what: 'the filters to clear' });
      await waitForFocus(driver, 'browse-filters');
      await press(Key.TAB);
      await waitForFocus(driver, 'browse-filter-cardType');
    });

    test(`${lang}: a word-finding run keeps the focus in its dialog, from where Tab reaches Stop and then the suggestion`, async () => {
      await choose(lang);
      await click('nav-player');
      await toLibrary();
      const row = await shown(driver, 'lib-row-Harbour');
      await clickOn(driver, await row.findElement(By.css('.title')));
      await press(Key.ENTER);
      await waitForText(driver, 'player-media-title', 'Harbour');
      await click('sp-extract');
      await shown(driver, 'ex-dialog');
      await waitFor(async () => (await attr('ex-all', 'disabled')) === null, { ms: kMs, what: 'the study language' });
      const asked = () => provider.requests.filter((r) => lastMessage(r).startsWith('Lines:')).length;
      const before = asked();
      await click('ex-all');
      await shown(driver, 'ex-progress');
      await waitForFocus(driver, 'ex-dialog');
      await press(Key.TAB);
      await waitForFocus(driver, 'ex-stop');
      await waitFor(() => asked() === before + 1, { ms: kMs, what: 'the request' });
      releaseExtraction();
      await shown(driver, 'ex-summary', 60000);
      await waitForFocus(driver, 'ex-dialog');
      await press(Key.TAB);
      await waitFor(
        () => driver.executeScript(`return !!document.activeElement?.matches('[data-testid^="ex-cand-"] input[type="checkbox"]');`),
        { ms: kMs, what: 'the focus on the suggestion' },
      ).catch(async (e) => {
        throw new Error(`${e.message}: the focus is on ${await focusedElement(driver)}`);
      });
      await press(Key.ESCAPE);
      await waitFor(() => absent(driver, 'ex-dialog'), { ms: kMs, what: 'the dialog to close' });
    });
  }
});
