// The player's test popup in the real program: a take recorded through the back end's recorder
// (the headless microphone plays a tone), stored and scored against the line, and a dictation
// checked word by word; the seek bar's preview stills.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { waitFor } from './support/launcher.mjs';
import { byTestId, clickOn, closeCovers, screenshot, shown, waitForText } from './support/page.mjs';
import { playerSession } from './support/player-session.mjs';

const kMs = 45000;
const kTakeMs = 150000;

describe('the test popup', { timeout: 600000 }, () => {
  const session = playerSession({ name: 'player-test', longSeconds: 4 });
  // The recorder hears a short tone and then quiet, so it stops by itself.
  session.answers.env.VELLUMORA_AUDIO_INPUT = 'silence=0.3 tone=220,1.2,0.5 silence=3';
  const { ids, chord, focusPage, open, seek, call } = session;
  let run;
  let driver;

  before(async () => {
    await session.start();
    ({ run, driver } = session);
  });
  after(() => session.stop());

  const popupState = async () => (await driver.findElement(byTestId('tp-record'))).getAttribute('data-state');

  test('without a mode the key says to turn one on; in practice mode a take is recorded and scored', async () => {
    await open('Lesson');
    await seek(1.5);
    await focusPage();
    await chord(Key.CONTROL, 't');
    await waitForText(driver, 'player-hud', /^Turn on a test mode first/);
    assert.equal((await driver.findElements(byTestId('test-popup'))).length, 0);

    await clickOn(driver, 'pm-practice');
    await focusPage();
    await chord(Key.CONTROL, 't');
    await waitForText(driver, 'tp-line', 'One');
    await waitForText(driver, 'tp-hint', 'Press the mic and repeat after the audio');

    await clickOn(driver, 'tp-mic');
    // The take is recorded until the quiet after the tone, stored and compared with the line's
    // audio: on a loaded machine that takes longer than the other steps.
    await waitFor(async () => ['done', 'error', 'idle'].includes(await popupState()) && (await popupState()) !== 'idle', {
      ms: kTakeMs,
      what: 'the take to be recorded and scored',
    });
    if ((await popupState()) === 'error') {
      assert.fail(`the take was not scored: ${await (await driver.findElement(byTestId('tp-error'))).getText()}`);
    }
    // A tone against the lesson's tone: the score comes from the local comparison alone.
    const score = await (await shown(driver, 'tp-score')).getText();
    assert.match(score, /^Score \d{1,3} · (excellent|good|fair|poor) · partial$/);

    // The take plays back from its file.
    await waitFor(
      async () => driver.executeScript(`const a = document.querySelector('[data-testid="tp-take"]'); return !!a && a.readyState >= 1;`),
      { ms: kMs, what: 'the take to load for playback' },
    );
    const attempts = await call('pronunciation_list_attempts', { subtitleId: await lineId('One'), limit: 1 });
    assert.equal(attempts.length, 1);
    assert.equal(attempts[0].composite_score, Number(score.match(/\d+/)[0]), 'the composite is stored with the take');
    assert.equal(attempts[0].language, 'en-US');
    // The line's card in the panel shows the new take's score.
    await waitForText(driver, `sp-score-${attempts[0].subtitle_id}`, score.split(' · ')[0]);
    await screenshot(run.app, 'player-test.png');
  });

  test('a dictation is checked word by word, and the key closes the popup', async () => {
    await clickOn(driver, 'pm-dictation');
    await clickOn(driver, 'tp-tab-dictation');
    const input = await shown(driver, 'tp-dictation-input');
    await input.sendKeys('one', Key.SHIFT, Key.ENTER, Key.SHIFT, 'again', Key.ENTER);
    const result = await shown(driver, 'tp-dictation-result');
    await waitFor(async () => (await result.findElements(By.css('[data-status]'))).length === 2, { ms: kMs, what: 'the marked words' });
    const marks = await Promise.all(
      (await result.findElements(By.css('[data-status]'))).map(async (m) => [(await m.getText()).toLowerCase(), await m.getAttribute('data-status')]),
    );
    assert.deepEqual(marks, [
      ['one', 'correct'],
      ['again', 'extra'],
    ]);
    await waitForText(driver, 'tp-dictation-accuracy', /^Accuracy \d+%$/);

    // The XP of the take and the dictation may have brought a celebration: the learner closes it
    // before the key.
    await closeCovers(driver);
    await focusPage();
    await chord(Key.CONTROL, 't');
    await waitFor(async () => (await driver.findElements(byTestId('test-popup'))).length === 0, { ms: kMs, what: 'the popup to close' });
  });

  test('hovering the seek bar shows a still cut from the media\'s sprite sheet', async () => {
    const bar = await shown(driver, 'scrub-bar');
    await driver.actions().move({ origin: bar, x: 10 }).perform();
    await driver.actions().move({ origin: bar, x: 40 }).perform();
    // The sheet is cut from the media at the first hover, which takes a loaded machine a while.
    const still = await shown(driver, 'scrub-still', 90000);
    const image = await still.getCssValue('background-image');
    const url = image.match(/url\("?([^")]+)"?\)/)?.[1];
    assert.ok(url, `no sprite in ${image}`);
    // The sheet loads through the picture scheme.
    const width = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const img = new Image();
       img.onload = () => done(img.naturalWidth);
       img.onerror = () => done(-1);
       img.src = arguments[0];`,
      url,
    );
    assert.ok(width >= 160, `the sprite sheet did not load (${width})`);
  });

  test('the player\'s own controls: one seek bar with 10 s skips, pressed modes that show, Space on a focused button', async () => {
    await open('Lesson');
    // The web view's media controls are off: the seek bar is the player's own.
    assert.equal(await session.video('v.controls'), false);
    await seek(1);
    await clickOn(driver, 'player-seek-forward');
    await waitFor(async () => Math.abs((await session.time()) - 11) < 0.3, { ms: kMs, what: '+10s to land at 11 s' });
    await clickOn(driver, 'player-seek-back');
    await waitFor(async () => Math.abs((await session.time()) - 1) < 0.3, { ms: kMs, what: '-10s to land at 1 s' });

    // Each mode button looks different pressed and unpressed; Space on the focused button
    // presses it and leaves playback alone.
    const look = (id) =>
      driver.executeScript(
        `const b = document.querySelector('[data-testid="' + arguments[0] + '"]'); const c = getComputedStyle(b);
         return [b.getAttribute('aria-pressed'), c.backgroundColor + ' ' + c.borderColor + ' ' + c.color];`,
        id,
      );
    for (const id of ['pm-pronunciation', 'pm-practice', 'pm-dictation', 'player-toggle-waveform']) {
      const [before, beforeLook] = await look(id);
      await clickOn(driver, id);
      const [after, afterLook] = await look(id);
      assert.notEqual(after, before, `${id} did not toggle`);
      assert.notEqual(afterLook, beforeLook, `${id} looks the same pressed and unpressed`);
      await session.press(Key.SPACE);
      await waitFor(async () => (await look(id))[0] === before, { ms: kMs, what: `Space to press ${id} back` });
      assert.equal(await session.video('v.paused'), true, `Space on ${id} started playback`);
    }
  });

  test('the test popup takes the focus, keeps it on Tab and gives it back on closing', async () => {
    await open('Lesson');
    if ((await (await shown(driver, 'pm-practice')).getAttribute('aria-pressed')) !== 'true') await clickOn(driver, 'pm-practice');
    await seek(1.5);
    const opener = await shown(driver, 'pm-practice');
    await driver.executeScript('arguments[0].focus()', opener);
    await chord(Key.CONTROL, 't');
    await shown(driver, 'test-popup');
    const inPopup = () => driver.executeScript('return !!document.activeElement?.closest(\'[data-testid="test-popup"]\');');
    await waitFor(inPopup, { ms: kMs, what: 'the focus to move into the popup' });
    for (let i = 0; i < 12; i++) {
      await session.press(Key.TAB);
      assert.equal(await inPopup(), true, `Tab ${i + 1} left the popup`);
    }
    await session.press(Key.ESCAPE);
    await waitFor(async () => (await driver.findElements(byTestId('test-popup'))).length === 0, { ms: kMs, what: 'the popup to close' });
    assert.equal(await driver.executeScript('return document.activeElement?.dataset.testid;'), 'pm-practice');
  });

  async function lineId(text) {
    const cues = await call('get_subtitles', { videoId: ids.Lesson });
    const cue = cues.find((c) => c.text === text);
    assert.ok(cue, `no cue ${text}`);
    return cue.id;
  }
});
