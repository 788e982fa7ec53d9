// The waveform editor's structural edits in the real program: a cue split at a chosen word with
// the scissors, undone and redone, each step stored by the back end.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { waitFor } from './support/launcher.mjs';
import { byTestId, screenshot, shown } from './support/page.mjs';
import { playerSession } from './support/player-session.mjs';

const kMs = 30000;

describe('the waveform editor', { timeout: 900000 }, () => {
  const session = playerSession({ name: 'player-pro', longSeconds: 14 });
  const { ids, press, focusPage, call, open, seek, pause } = session;
  let run;
  let driver;

  before(async () => {
    await session.start();
    ({ run, driver } = session);
  });
  after(() => session.stop());

  // The stored cues of the long clip as "start-end text" in whole milliseconds.
  const stored = async () =>
    (await call('get_subtitles', { videoId: ids.Long })).map(
      (c) => `${Math.round(c.start_time * 1000)}-${Math.round(c.end_time * 1000)} ${c.text}`,
    );
  const until = (want, what) =>
    waitFor(async () => JSON.stringify(await stored()) === JSON.stringify(want), { ms: kMs, what });

  test('S, a scissors click and S again split a cue; Ctrl+Z joins it again and Ctrl+Shift+Z splits it again', async (t) => {
    await open('Long');
    await pause();
    await seek(5);
    const original = await stored();
    assert.deepEqual(original.at(-1), '3000-12000 A long line');

    if (!(await driver.findElements(byTestId('waveform-panel'))).length) await (await shown(driver, 'player-toggle-waveform')).click();
    await (await shown(driver, 'wf-pro-mode')).click();
    // The shortcut sheet shows by itself the first time; "?" hides it.
    await shown(driver, 'wf-pro-sheet');
    await focusPage();
    await press('?');
    await waitFor(async () => (await driver.findElements(byTestId('wf-pro-sheet'))).length === 0, { ms: kMs, what: 'the sheet to close' });
    await waitFor(async () => (await driver.findElements(byTestId('view-subtitle-panel'))).length === 0, { ms: kMs, what: 'the panel to give way' });

    const line = (await call('get_subtitles', { videoId: ids.Long })).find((c) => c.text === 'A long line');
    const box = await shown(driver, `wf-cue-${line.id}`);
    await driver.sleep(200);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', box);
    await box.click();
    await waitFor(async () => (await box.getAttribute('aria-pressed')) === 'true', { ms: kMs, what: 'the cue to be selected' });
    await focusPage();
    await press('s');
    // "A" "long" | "line": the cut sits where "line" starts in the text, 5 of 9 letters in.
    await (await shown(driver, 'wf-scissors-2')).click();
    await focusPage();
    await press('s');
    const split = [...original.slice(0, -1), '3000-8000 A long', '8000-12000 line'];
    await until(split, 'the stored split');
    await waitFor(async () => (await driver.findElements(byTestId('wf-scissors-2'))).length === 0, { ms: kMs, what: 'split mode to end' });
    // The pitch and spectrogram layers come from the back end's analysis of the clip.
    await (await shown(driver, 'wf-layer-pitch')).click();
    await (await shown(driver, 'wf-layer-spec')).click();
    const canvas = await shown(driver, 'wf-canvas');
    await waitFor(
      async () =>
        Number(await canvas.getAttribute('data-pitch-frames')) > 0 && Number(await canvas.getAttribute('data-spec-frames')) > 0,
      { ms: 120000, what: 'the pitch and spectrogram layers' },
    );
    assert.equal((await driver.findElements(byTestId('wf-layer-error-pitch'))).length, 0);
    await screenshot(run.app, 'player-pro.png');
    t.diagnostic(`waveform drawn with ${await (await shown(driver, 'wf-canvas')).getAttribute('data-renderer')}`);

    await driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
    await until(original, 'the undone split');
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('z').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await until(split, 'the redone split');
    // The lane shows what is stored.
    const now = (await call('get_subtitles', { videoId: ids.Long })).filter((c) => c.start_time >= 3);
    const lane = () =>
      driver.executeScript(
        `return [...document.querySelectorAll('[data-testid^="wf-cue-"]')].map((b) => b.dataset.testid + ' ' + b.textContent);`,
      );
    const want = now.map((c) => `wf-cue-${c.id} ${c.text}`);
    await waitFor(async () => {
      const l = await lane();
      return want.every((w) => l.includes(w));
    }, { ms: kMs, what: 'the lane to show the stored cues' });
    await (await shown(driver, 'wf-pro-mode')).click();
  });
});
