// Sentence cards in the study session as a learner meets them: a dictation card mined from a
// one-cue MP4 is marked word by word and rated, a shadowing take is recorded through the back
// end's recorder (a scripted microphone) and scored; every key the session shows as a hint does
// what it says; Tab shows a ring on every control, also in "Edit card" and "Check this word"; a
// card's pronunciation is recorded in the editor; a heard phrase marks the word being spoken; the
// card study settings reach the back end.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { createRoot, waitFor } from './support/launcher.mjs';
import { makeClip } from './support/media.mjs';
import { srt } from './support/player-session.mjs';
import { absent, clickOn, invoke, received, record, screenshot, shown, waitForFocus, waitForText } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';
import { addTinyWhisperModel } from './support/whisper.mjs';

const kMs = 30000;

describe('sentence cards in card study', { timeout: 300000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-study-flows-'));
  const media = path.join(dir, 'Lesson.mp4');
  let run;
  let driver;
  let cueId;
  let secondCueId;

  const call = async (name, args = {}) => {
    const r = await invoke(driver, name, args);
    assert.ok(r.ok, `${name}: ${r.error}`);
    return r.value;
  };
  const click = (id) => clickOn(driver, id);
  const press = (key) => driver.actions().sendKeys(key).perform();
  const attr = async (id, name) => (await shown(driver, id)).getAttribute(name);
  const side = () => attr('study-card', 'data-side');
  const onSide = (want) => waitFor(async () => (await side()) === want, { ms: kMs, what: `the card on its ${want}` });
  const focusPage = () => driver.executeScript('document.activeElement?.blur(); document.body.focus();');
  // Types the dictation and answers each word's mark on the back, as "word:status".
  const dictate = async (typed) => {
    await (await shown(driver, 'dictation-input')).sendKeys(typed, Key.ENTER);
    await onSide('back');
    const seen = [];
    for (const m of await driver.findElements(By.css('[data-testid="dictation-tokens"] [data-status]'))) {
      seen.push(`${await m.getText()}:${await m.getAttribute('data-status')}`);
    }
    return seen;
  };
  const mine = (kinds) => call('sentence_mine_create', { subtitleIds: [cueId], targetSubtitleId: cueId, kinds });
  const addWord = (targetWord, sentence) =>
    call('vocab_add_manual_card', { targetWord, sentence, userNote: '', deckId: null, cardTypeId: null, mediaFile: null, mediaKind: null });
  const deleteAll = async () => {
    for (const c of await call('vocab_list_all_cards')) await call('vocab_delete_card', { cardId: c.cardId });
    for (const c of await call('sentence_srs_list')) await call('sentence_srs_delete', { cardId: c.cardId });
  };
  // The study screen, idle or in a session.
  const studyScreen = () => waitFor(async () => !(await absent(driver, 'study-idle')) || !(await absent(driver, 'study-session')), { ms: kMs, what: 'the study screen' });
  // The study screen before a session; a session is kept until it is ended, so one left by a
  // failed step is ended first.
  const studyIdle = async () => {
    await click('nav-player');
    await click('nav-card-study');
    await studyScreen();
    if (!(await absent(driver, 'study-session'))) await endSession();
    await shown(driver, 'study-idle');
  };
  const startSession = async () => {
    await studyIdle();
    await waitFor(async () => (await attr('study-start', 'disabled')) === null, { ms: kMs, what: 'the counts to load' });
    await click('study-start');
    await shown(driver, 'study-card');
    await focusPage();
  };
  const endSession = async () => {
    await click('study-end');
    await shown(driver, 'study-idle');
  };
  const tally = async () => {
    const out = {};
    for (const r of ['Again', 'Hard', 'Good', 'Easy']) out[r] = Number(await (await shown(driver, `study-tally-${r}`)).getText());
    return out;
  };

  // Every enabled control inside `scope` that Tab reaches shows the ring; all of them are reached.
  const tabThrough = async (scope, label) => {
    const total = await driver.executeScript(
      `const s = document.querySelector(arguments[0]);
       const all = [...s.querySelectorAll('button, input, select, textarea, a[href]')].filter((e) => !e.disabled && e.offsetParent !== null && e.tabIndex >= 0);
       all.forEach((e, i) => (e.dataset.e2eControl = String(i)));
       return all.length;`,
      scope,
    );
    assert.ok(total > 0, `${label}: no controls`);
    const reached = new Set();
    for (let i = 0; i < total + 25 && reached.size < total; i++) {
      await press(Key.TAB);
      const [index, ring, outline] = await driver.executeScript(
        `const a = document.activeElement;
         return [a.dataset.e2eControl ?? null, a.matches(':focus-visible'), getComputedStyle(a).outlineStyle];`,
      );
      if (index === null) continue;
      assert.equal(ring, true, `${label}: control ${index} without :focus-visible`);
      assert.notEqual(outline, 'none', `${label}: control ${index} without an outline`);
      reached.add(index);
    }
    if (reached.size < total) {
      const missed = await driver.executeScript(
        `return [...document.querySelectorAll('[data-e2e-control]')]
           .filter((e) => !arguments[0].includes(e.dataset.e2eControl))
           .map((e) => e.dataset.testid || e.outerHTML.slice(0, 120));`,
        [...reached],
      );
      assert.fail(`${label}: Tab reached ${reached.size} of ${total} controls; not ${JSON.stringify(missed)}`);
    }
  };

  before(async () => {
    makeClip(media, { seconds: 5 });
    fs.writeFileSync(path.join(dir, 'Lesson.srt'), srt([[0.2, 2.8, 'one two three'], [3.0, 4.6, 'four five six']]));
    // The language model is a closed loopback port: a card's analysis fails, so "Check this
    // word" can be opened on it.
    const root = createRoot();
    const config = path.join(root, 'home', '.config', 'vellumora');
    fs.mkdirSync(config, { recursive: true });
    fs.writeFileSync(path.join(config, 'active_provider.json'), JSON.stringify({ provider: 'local', model_id: null, base_url: 'http://127.0.0.1:9/v1' }));
    run = await startSignedIn({
      name: 'study-flows',
      root,
      // The microphone hears a short hum and then silence, so a take ends by itself.
      // The cloud services are pointed at a closed loopback port: nothing leaves the machine.
      env: { VELLUMORA_AUDIO_INPUT: 'silence=0.3 tone=220,1.2,0.5 silence=3', QUILLMERE_PROXY_URL: 'http://127.0.0.1:9' },
    });
    driver = run.app.driver;
    // The recogniser's model hears "hello" in whatever is said.
    addTinyWhisperModel(run.app);
    // Commands that cut media (mining) may take a while on a loaded machine.
    await driver.manage().setTimeouts({ script: 120000 });
    const [, cues] = await call('open_video', { videoPath: media, srtPath: path.join(dir, 'Lesson.srt') });
    cueId = cues[0].id;
    secondCueId = cues[1].id;
    assert.equal(cues.length, 2);
  });
  after(async () => {
    await run?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('two lines mined from the panel into a shadowing and a dictation card of the second, both studied', async () => {
    await deleteAll();
    // The library reads its list when it opens, and the lesson was added behind its back (by
    // invoke, while the library was already open): open it afresh from another view.
    await click('nav-card-study');
    await studyScreen();
    await click('nav-player');
    await clickOn(driver, await (await shown(driver, 'lib-row-Lesson')).findElement(By.css('.title')));
    await press(Key.ENTER);
    await waitForText(driver, 'player-media-title', 'Lesson');
    // Nothing selected, no selection actions.
    assert.equal(await absent(driver, 'sp-selection-bar'), true);
    await click('sp-select-all');
    await click('sp-mine');
    await shown(driver, 'mine-dialog');
    // The first line is the one to practise until another is picked.
    assert.equal(await (await shown(driver, `mine-target-${cueId}`)).isSelected(), true);
    await click(`mine-target-${secondCueId}`);
    assert.equal(await (await shown(driver, 'mine-kind-shadowing')).isSelected(), true);
    await click('mine-kind-dictation');
    await click('mine-create');
    await waitFor(async () => (await absent(driver, 'mine-dialog')) || !(await absent(driver, 'mine-error')), { ms: 120000, what: 'the card to be made' });
    assert.equal(await absent(driver, 'mine-error'), true, await driver.executeScript("return document.querySelector('[data-testid=\"mine-error\"]')?.textContent"));
    await waitForText(driver, 'notice', /^Card created — added to Card Study/);
    await waitFor(() => absent(driver, 'mine-dialog'), { ms: kMs, what: 'the dialog to close' });
    // The kinds chosen are kept for the next time.
    assert.equal(await driver.executeScript("return localStorage.getItem('mine-card-kinds');"), '["shadowing","dictation"]');
    await clickOn(driver, await driver.findElement(By.css('.back-to-library')));

    await startSession();
    const kinds = [];
    for (let i = 0; i < 2; i++) {
      await waitFor(async () => (await side()) === 'front' && (await driver.findElements(By.css('[data-testid="sentence-flow"]'))).length > 0, { ms: kMs, what: 'a mined card' });
      const kind = await attr('sentence-flow', 'data-kind');
      kinds.push(kind);
      if (kind === 'dictation') {
        assert.deepEqual(await dictate('four five six'), ['four:correct', 'five:correct', 'six:correct']);
      } else {
        await press(Key.SPACE);
        await onSide('back');
        await waitFor(async () => (await attr('sentence-flow', 'data-record')) === 'idle', { ms: kMs, what: 'the scoring to end' });
      }
      await press('4');
      if (i === 0) await focusPage();
    }
    assert.deepEqual(kinds.sort(), ['dictation', 'shadowing']);
    await waitForText(driver, 'study-complete', /2 cards studied: 0 Again, 0 Hard, 0 Good, 2 Easy/);
    await click('study-done');
    await deleteAll();
  });

  test('a session over a word card and a dictation card: "one three two" + Enter marks each word, suggests Again, 4 rates Easy', async () => {
    await addWord('running', 'She was running late.');
    const { cards } = await mine(['dictation']);
    assert.equal(cards.length, 1);
    assert.ok(cards[0].clipAudioPath, 'the mined card has its clip');
    await startSession();
    // The cards come in the back end's order; the word card is rated Easy when it comes.
    const rateWordCard = async () => {
      if ((await driver.findElements(By.css('[data-testid="sentence-flow"]'))).length) return false;
      assert.equal(await (await shown(driver, 'study-word')).getText(), 'running');
      await press(Key.SPACE);
      await onSide('back');
      await press('4');
      return true;
    };
    const wordFirst = await rateWordCard();
    if (wordFirst) await waitFor(async () => (await driver.findElements(By.css('[data-testid="sentence-flow"]'))).length > 0, { ms: kMs, what: 'the dictation card' });
    assert.equal(await attr('sentence-flow', 'data-kind'), 'dictation');
    // What is to be heard is not shown before the check.
    assert.equal(await (await shown(driver, 'study-sentence')).isDisplayed(), false);
    await screenshot(run.app, 'dictation-front.png');
    assert.deepEqual(await dictate('one three two'), ['one:correct', 'two:wrong', 'three:wrong']);
    assert.equal(await attr('study-suggested', 'data-rating'), 'Again');
    await waitForText(driver, 'study-interval-Easy', /\d+d/);
    await screenshot(run.app, 'dictation-back.png');
    await press('4');
    if (!wordFirst) {
      await waitFor(async () => (await side()) === 'front' && (await driver.findElements(By.css('[data-testid="study-word"]'))).length > 0, { ms: kMs, what: 'the word card' });
      assert.equal(await rateWordCard(), true);
    }
    await waitForText(driver, 'study-complete', /Session Complete!/);
    assert.match(await (await shown(driver, 'study-complete')).getText(), /2 cards studied: 0 Again, 0 Hard, 0 Good, 2 Easy/);
    await click('study-done');
    await waitForText(driver, 'study-pending', '0');
    await deleteAll();
  });

  test('a shadowing take is recorded by the back end, compared with the clip and scored', async () => {
    await mine(['shadowing']);
    await startSession();
    assert.equal(await attr('sentence-flow', 'data-kind'), 'shadowing');
    await press(Key.SPACE);
    // The scripted hum is heard, then the quiet ends the take and it is scored.
    await onSide('back');
    await waitFor(async () => (await attr('sentence-flow', 'data-record')) === 'idle', { ms: kMs, what: 'the scoring to end' });
    await waitForText(driver, 'shadow-comparison', /^Pitch match (\d+|–) · timing \d+$/);
    await waitForText(driver, 'shadow-composite', /^Score \d+ \((excellent|good|fair|poor)\)$/);
    // No speech service is set up here: the assessment's failure is told in place.
    await waitForText(driver, 'shadow-assess-error', /^Assessment failed: \S/);
    // The learner goes on from the ratings' group, where Space or Enter presses no rating.
    await waitForFocus(driver, 'study-ratings');
    await screenshot(run.app, 'shadowing-back.png');
    await press('3');
    await waitFor(async () => (await tally()).Good === 1, { ms: kMs, what: 'the rating to be saved' });
    await endSession();
    await deleteAll();
  });

  test('every key the session shows as a hint does what it says', async () => {
    // One row per hint: the card it needs, the keys, and what must follow.
    const rows = [
      ['Space shows the back', 'word', async () => {
        await press(Key.SPACE);
        await onSide('back');
      }],
      ['Enter shows the back', 'word', async () => {
        await press(Key.ENTER);
        await onSide('back');
      }],
      ...['Again', 'Hard', 'Good', 'Easy'].map((rating, i) => [`${i + 1} rates ${rating}`, 'word', async () => {
        await press(Key.SPACE);
        await onSide('back');
        const before = await tally();
        await press(String(i + 1));
        await waitFor(async () => (await tally())[rating] === before[rating] + 1, { ms: kMs, what: `${rating} to be counted` });
      }]),
      ['R says the card again', 'word', async () => {
        // The button shows while the card speaks; the speech may be short, so every change is kept.
        await driver.executeScript(
          `window.__e2eSpoke = false;
           const b = document.querySelector('[data-testid="study-replay"]');
           new MutationObserver(() => { if (b.dataset.speaking === 'true') window.__e2eSpoke = true; })
             .observe(b, { attributes: true, attributeFilter: ['data-speaking'] });`,
        );
        await press('r');
        await waitFor(() => driver.executeScript('return window.__e2eSpoke;'), { ms: kMs, what: 'the card to speak' });
        await waitFor(async () => (await attr('study-replay', 'data-speaking')) === 'false', { ms: kMs, what: 'the speech to end' });
        // Where this machine has no voice to speak with, the back end's reason is shown in place.
        const failed = await driver.findElements(By.css('[data-testid="study-speak-error"]'));
        if (failed.length) assert.match(await failed[0].getText(), /^Couldn't play that word: \S/);
        assert.equal(await side(), 'front');
      }],
      ['S answers aloud: the microphone is heard and the answer shown', 'word', async () => {
        await press('s');
        await waitFor(
          async () => !(await absent(driver, 'study-heard')) || !(await absent(driver, 'study-aloud-error')),
          { ms: kMs, what: 'the answer aloud' },
        );
        const failed = await driver.findElements(By.css('[data-testid="study-aloud-error"]'));
        assert.equal(failed.length, 0, failed.length ? await failed[0].getText() : '');
        await waitForText(driver, 'study-heard', /hello/);
        assert.equal(await side(), 'back');
        await waitForText(driver, 'study-answer', /^(?!Preparing the answer…)\S/);
        // The answer is shown only once the capture is over.
      }],
      ['Escape stops listening for the spoken answer; S then listens again', 'word', async () => {
        await press('s');
        await shown(driver, 'study-aloud-esc');
        await press(Key.ESCAPE);
        await waitForText(driver, 'study-aloud-stopped', 'Stopped listening. Press S to answer aloud again.');
        assert.equal(await side(), 'front');
        await press('s');
        await waitForText(driver, 'study-heard', /hello/);
        assert.equal(await side(), 'back');
      }],
      ['L plays the card clip', 'shadowing', async () => {
        await press('l');
        const state = () =>
          driver.executeScript(
            `const a = document.querySelector('[data-testid="sentence-audio"]');
             const e = document.querySelector('[data-testid="sentence-error"]');
             return { played: !!a && (a.currentTime > 0 || !a.paused), src: a?.src, code: a?.error?.code ?? null, error: e?.textContent ?? null };`,
          );
        await waitFor(async () => (await state()).played, { ms: kMs, what: 'the clip to play' }).catch(async (e) => {
          throw new Error(`${e.message}: ${JSON.stringify(await state())}`);
        });
      }],
      ['H hides and shows the text', 'shadowing', async () => {
        const text = await shown(driver, 'study-sentence');
        assert.equal(await text.isDisplayed(), true);
        await press('h');
        await waitFor(async () => !(await text.isDisplayed()), { ms: kMs, what: 'the text to hide' });
        await press('h');
        await waitFor(() => text.isDisplayed(), { ms: kMs, what: 'the text to show' });
      }],
      ['Space records a take', 'shadowing', async () => {
        await press(Key.SPACE);
        await onSide('back');
        await waitFor(async () => (await attr('sentence-flow', 'data-record')) === 'idle', { ms: kMs, what: 'the scoring to end' });
      }],
      ['Enter takes the suggested rating', 'dictation', async () => {
        await (await shown(driver, 'dictation-input')).sendKeys('one three two', Key.ENTER);
        await onSide('back');
        assert.equal(await attr('study-suggested', 'data-rating'), 'Again');
        await focusPage();
        await press(Key.ENTER);
        await waitFor(async () => (await tally()).Again === 1, { ms: kMs, what: 'the suggested rating' });
      }],
    ];
    // A word card is rated, so each word row gets a fresh one; the shadowing rows rate nothing
    // and share one mined card (mining cuts clips with ffmpeg, slow on a loaded machine).
    let previous = null;
    for (const [what, kind, check] of rows) {
      if (kind !== 'shadowing' || previous !== 'shadowing') {
        await deleteAll();
        if (kind === 'word') await addWord('harbour', 'The boats left the harbour.');
        else await mine([kind]);
      }
      previous = kind;
      await startSession();
      await check().catch((e) => {
        throw new Error(`${what}: ${e.message}`);
      });
      await endSession();
    }
    await deleteAll();
  });

  test('Tab shows a ring on every control of the session and the settings', async () => {
    await deleteAll();
    await addWord('harbour', 'The boats left the harbour.');
    await mine(['dictation']);
    await startSession();
    for (let i = 0; i < 2; i++) {
      await shown(driver, 'study-card');
      const dictation = (await driver.findElements(By.css('[data-testid="sentence-flow"]'))).length > 0;
      const label = dictation ? 'dictation' : 'word';
      await tabThrough('[data-testid="study-session"]', `${label} front`);
      if (dictation) {
        await (await shown(driver, 'dictation-input')).sendKeys('one', Key.ENTER);
      } else {
        await focusPage();
        await press(Key.SPACE);
      }
      await onSide('back').catch(async (e) => {
        await screenshot(run.app, 'tab-failure.png');
        const notes = await driver.findElements(By.css('.vstudy-error'));
        throw new Error(`${label}: ${e.message} ${await Promise.all(notes.map((n) => n.getText()))}`);
      });
      await focusPage();
      await tabThrough('[data-testid="study-session"]', `${label} back`);
      const rated = await attr('study-card', 'data-card-id');
      await focusPage();
      await press('4');
      // The next card (or the end) replaces this one once the rating is saved.
      await waitFor(
        async () => {
          const cards = await driver.findElements(By.css('[data-testid="study-card"]'));
          return !cards.length || (await cards[0].getAttribute('data-card-id')) !== rated;
        },
        { ms: kMs, what: 'the rating to be saved' },
      );
    }
    await waitForText(driver, 'study-complete', /Session Complete!/);
    await click('study-done');
    await click('study-settings-open');
    await shown(driver, 'study-settings');
    await tabThrough('[data-testid="study-settings"]', 'settings');
    await press(Key.ESCAPE);
    await waitFor(() => absent(driver, 'study-settings'), { ms: kMs, what: 'the settings to close' });
    await deleteAll();
  });

  test('Edit card records a pronunciation with the back end recorder; Tab rings in Edit card and Check this word', async () => {
    await deleteAll();
    const { cardId } = await addWord('harbour', 'The boats left the harbour.');
    const card = async () => (await call('vocab_list_all_cards')).find((c) => c.cardId === cardId);
    await waitFor(async () => (await card())?.analysisState === 'failed', { ms: 90000, what: 'the analysis to fail' });
    await click('nav-player');
    await click('nav-card-study');
    await click('vstudy-tab-browse');
    await click('browse-edit-harbour');
    await shown(driver, 'card-editor');
    await tabThrough('[data-testid="card-editor"]', 'Edit card front');
    await click('editor-tab-back');
    await tabThrough('[data-testid="card-editor"]', 'Edit card back');
    assert.match(await (await shown(driver, 'editor-audio-us')).getText(), /none/);
    // The scripted microphone hums and goes quiet: the take ends by itself and is stored.
    await click('editor-audio-record-us');
    await waitFor(async () => (await card())?.hasAudioUs === true, { ms: kMs, what: 'the recording to be stored' });
    await waitFor(async () => (await attr('editor-audio-record-us', 'data-phase')) === 'idle', { ms: kMs, what: 'the recorder to be ready' });
    assert.match(await (await shown(driver, 'editor-audio-us')).getText(), /recorded/);
    assert.ok(await absent(driver, 'editor-audio-error'));
    await screenshot(run.app, 'editor-recorded.png');
    await press(Key.ESCAPE);
    await waitFor(() => absent(driver, 'card-editor'), { ms: kMs, what: 'the editor to close' });
    await click('browse-review-harbour');
    await shown(driver, 'analysis-dialog');
    await tabThrough('[data-testid="analysis-dialog"]', 'Check this word');
    await press(Key.ESCAPE);
    await waitFor(() => absent(driver, 'analysis-dialog'), { ms: kMs, what: 'the dialog to close' });
    await click('vstudy-tab-study');
    await deleteAll();
  });

  test('hearing a word of the sentence: the back end tells the word being spoken, the page marks only that word', async () => {
    await deleteAll();
    const { cardId } = await addWord('harbour', 'The boats left the harbour.');
    await startSession();
    await record(driver, 'hear-word');
    // Every change of the mark is kept: it lasts as long as the word is spoken.
    await driver.executeScript(
      `window.__e2eSpoken = [];
       const s = document.querySelector('[data-testid="study-sentence"]');
       new MutationObserver(() => s.querySelectorAll('[data-spoken="true"]').forEach((w) => window.__e2eSpoken.push(w.textContent)))
         .observe(s, { attributes: true, subtree: true, attributeFilter: ['data-spoken'] });`,
    );
    await click('word-boats');
    await click('word-menu-hear');
    await waitFor(async () => (await received(driver, 'hear-word')).length > 0, { ms: kMs, what: 'the word to be told' });
    assert.deepEqual(await received(driver, 'hear-word'), [{ cardId, index: 0 }]);
    // This machine has no voice to speak with, so the command may answer before its event
    // reaches the page; an event for speech that is over marks nothing. What was marked is the
    // word heard, and no mark is left behind.
    await waitFor(async () => (await driver.findElements(By.css('[data-spoken]'))).length === 0, { ms: kMs, what: 'no word to stay marked' });
    for (const w of await driver.executeScript('return window.__e2eSpoken;')) assert.equal(w, 'boats');
    await endSession();
    await deleteAll();
  });

  test('card study settings are kept and passed to the back end', async () => {
    await studyIdle();
    await click('study-settings-open');
    await shown(driver, 'study-settings');
    const field = await shown(driver, 'vss-new-per-day');
    const erase = Array(8).fill(Key.BACK_SPACE);
    await field.sendKeys(Key.END, ...erase, '10000');
    // Out of range: refused in place, nothing saved.
    await waitFor(async () => (await attr('vss-save', 'disabled')) === 'true', { ms: kMs, what: 'Save to be refused' });
    await field.sendKeys(Key.END, ...erase, '7');
    await waitFor(async () => (await attr('vss-save', 'disabled')) === null, { ms: kMs, what: 'Save to be offered' });
    await (await shown(driver, 'vss-order')).sendKeys('Show before reviews');
    await click('vss-ignore-limit');
    await click('vss-suggest');
    await screenshot(run.app, 'study-settings.png');
    await click('vss-save');
    await waitFor(() => absent(driver, 'study-settings'), { ms: kMs, what: 'the settings to close' });
    const limits = await call('study_limits_get');
    assert.deepEqual(limits, { newPerDay: 7, reviewsPerDay: 200, newOrder: 'beforeReviews', newIgnoresReviewLimit: true });
    const stored = JSON.parse(await driver.executeScript("return localStorage.getItem('vocab_study_settings_v1');"));
    assert.equal(stored.newPerDay, 7);
    assert.equal(await driver.executeScript("return localStorage.getItem('vstudy-suggest-ratings');"), '0');
    // Reopened, the dialog shows what was saved.
    await click('study-settings-open');
    assert.equal(await attr('vss-new-per-day', 'value'), '7');
    assert.equal(await (await shown(driver, 'vss-suggest')).isSelected(), false);
    await press(Key.ESCAPE);
  });
});
