// What the player's end-to-end tests share: their media (an MP4 lesson with three cues, a WebM,
// a longer MP4), a signed-in program that has opened them, and the page actions the tests use.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { By, Key } from 'selenium-webdriver';

import { dialogAnswers } from './dialogs.mjs';
import { waitFor } from './launcher.mjs';
import { makeClip } from './media.mjs';
import { byTestId, clickOn, invoke, shown, waitForText } from './page.mjs';
import { repaired } from './repairs.mjs';
import { startSignedIn } from './signin.mjs';

const kMs = 30000;

// An SRT file's text for [start s, end s, text] cues.
export const srt = (cues) =>
  cues
    .map(([a, b, text], i) => {
      const t = (s) => {
        const ms = Math.round(s * 1000);
        const p = (n, w = 2) => String(n).padStart(w, '0');
        return `${p(Math.floor(ms / 3600000))}:${p(Math.floor(ms / 60000) % 60)}:${p(Math.floor(ms / 1000) % 60)},${p(ms % 1000, 3)}`;
      };
      return `${i + 1}\n${t(a)} --> ${t(b)}\n${text}\n`;
    })
    .join('\n');

// `name` names the run's artifacts folder; the longer MP4 lasts `longSeconds`; `serviceArgs` go
// to the local account service; `root` is a run folder made beforehand (`createRoot`), for a test
// that leaves files in its HOME before the first start.
export function playerSession({ name, longSeconds, serviceArgs = [], env = {}, root }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `vellumora-e2e-${name}-`));
  const s = {
    dir,
    lesson: path.join(dir, 'Lesson.mp4'),
    drill: path.join(dir, 'Drill.webm'),
    long: path.join(dir, 'Long.mp4'),
    answers: dialogAnswers(dir),
    ids: {},
    run: null,
    driver: null,
  };
  s.press = async (...keys) => s.driver.actions().sendKeys(...keys).perform();
  s.chord = async (modifier, key) => s.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
  s.focusPage = () => s.driver.executeScript('document.activeElement?.blur(); document.body.focus();');
  s.video = (expr) =>
    s.driver.executeScript(`const v = document.querySelector('[data-testid="player-video"]'); return ${expr};`);
  // The playhead as the learner sees it move: where the page's seek bar stands. The page acts
  // only on readings of the media element that lie within the clip, so what it shows does too.
  s.time = async () => {
    const [now, end] = await s.driver.executeScript(
      `const bar = document.querySelector('[data-testid="scrub-bar"]');
       const v = document.querySelector('[data-testid="player-video"]');
       return [bar ? Number(bar.dataset.playhead) : null, v ? v.duration : null];`,
    );
    assert.ok(Number.isFinite(now) && now >= 0 && !(now > end), `the page shows the playhead at ${now} s of ${end} s`);
    return now;
  };
  s.call = async (command, args) => {
    const r = await invoke(s.driver, command, args);
    assert.ok(r.ok, `${command}: ${r.error}`);
    return r.value;
  };
  // Closes the dialogs on screen with Escape, as a learner would, and says how many it closed.
  // One dialog box can show several in turn (celebrations), so each Escape waits for a change.
  s.closeDialogs = async () => {
    const dialogs = () => s.driver.executeScript("return [...document.querySelectorAll('.modal')].map((m) => m.outerHTML).join('\\n');");
    let closed = 0;
    for (let open = await dialogs(); open; ++closed) {
      assert.ok(closed < 8, `the dialogs do not close: ${open.slice(0, 300)}`);
      await s.press(Key.ESCAPE);
      const before = open;
      open = (
        await waitFor(
          async () => {
            const now = await dialogs();
            return now !== before && { now };
          },
          { ms: kMs, what: 'a dialog to close' },
        )
      ).now;
    }
    return closed;
  };
  s.open = async (title) => {
    const { driver } = s;
    // A test that failed half-way may have left a dialog open.
    await s.closeDialogs();
    const back = await driver.findElements(By.css('.back-to-library'));
    if (back.length) {
      await back[0].click();
      await shown(driver, 'library-frame');
      // Celebrations earned in the player (a take's XP, a new level) wait for the library: the
      // learner closes them first. One can also come a moment later, over the row.
      await s.closeDialogs();
    }
    const target = await (await shown(driver, `lib-row-${title}`)).findElement(By.css('.title'));
    try {
      // A dialog over the row is the learner's to close, which the click alone does not.
      await clickOn(driver, target, 3000);
    } catch (e) {
      if (e?.name !== 'ElementClickInterceptedError') throw e;
      const closed = await s.closeDialogs();
      if (closed === 0) throw e;
      repaired('covers', `the row of ${title} was covered by ${closed} dialog${closed > 1 ? 's' : ''}, closed with Escape`);
      await target.click();
    }
    await s.press(Key.ENTER);
    await waitForText(driver, 'player-media-title', title);
    await waitFor(async () => (await s.video('v.readyState')) >= 1, { ms: kMs, what: `${title} to load` });
    // A test that failed half-way may have left Pro Mode on, which hides the panel.
    for (const box of await driver.findElements(byTestId('wf-pro-mode'))) if (await box.isSelected()) await box.click();
    await s.focusPage();
  };
  s.seek = async (t) => {
    // `currentTime` reads the target at once; the media pipeline has moved only once `seeking` is
    // over. Playing or pausing while it still seeks can leave a loaded machine's pipeline stalled.
    await s.video(`(v.__seeked = false, v.addEventListener('seeked', () => { v.__seeked = true; }, { once: true }), v.currentTime = ${t}, true)`);
    await waitFor(async () => (await s.video('v.__seeked && !v.seeking')), { ms: kMs, what: `the seek to ${t}` });
    // The page shows where it landed at its next frame; while playing, the playhead moves on from
    // there before a slow poll looks.
    const paused = await s.video('v.paused');
    const near = (x) => x > t - 0.3 && x < t + 0.3 + (paused ? 0 : 1.5);
    let landed = null;
    await waitFor(async () => near((landed = await s.time())), { ms: kMs, what: `the page to show the seek to ${t}` }).catch(() => {
      assert.fail(`the seek to ${t} landed at ${landed}`);
    });
    if (!paused) await keepMoving();
  };
  // A loaded machine's pipeline can stand still once it plays on after a seek, the playhead at
  // the seek's place, and pausing, playing or seeking again does not move it; reloading the media
  // does, as the learner would reopen a frozen video. Plays on from `at` when it stood still.
  const standsStill = async () => {
    const at = await s.time();
    const moving = await waitFor(async () => (await s.video('v.paused')) || (await s.time()) !== at, {
      ms: 5000,
      what: 'the playhead to move',
    }).then(
      () => true,
      () => false,
    );
    return moving ? null : at;
  };
  const keepMoving = async () => {
    for (let tries = 0; tries < 3; tries++) {
      const at = await standsStill();
      if (at == null) return;
      const element = await s.video('({ now: v.currentTime, paused: v.paused, seeking: v.seeking, readyState: v.readyState })');
      repaired('reloads', `the pipeline stood still at ${at} s (the element: ${JSON.stringify(element)}); the media is reloaded there`);
      await s.pause();
      await s.video('(v.load(), true)');
      await waitFor(async () => (await s.video('v.readyState')) >= 1, { ms: kMs, what: 'the media to reload' });
      await s.video(`(v.currentTime = ${at}, true)`);
      await waitFor(async () => !(await s.video('v.seeking')), { ms: kMs, what: `the seek to ${at}` });
      await s.focusPage();
      await s.press(' ');
      await waitFor(async () => !(await s.video('v.paused')), { ms: kMs, what: 'playback to start again' });
    }
  };
  s.play = async () => {
    await s.focusPage();
    if (await s.video('v.paused')) await s.press(' ');
    await waitFor(async () => !(await s.video('v.paused')), { ms: kMs, what: 'playback to start' });
    await keepMoving();
  };
  s.pause = () => s.video('(v.pause(), true)');

  // Makes the media, starts the program signed in and adds and opens the media in it.
  s.start = async () => {
    makeClip(s.lesson, { seconds: 12 });
    makeClip(s.drill, { seconds: 3 });
    makeClip(s.long, { seconds: longSeconds });
    fs.writeFileSync(path.join(dir, 'Lesson.srt'), srt([[1, 3, 'One'], [4, 6, 'Two'], [7, 9, 'Three']]));
    fs.writeFileSync(path.join(dir, 'Long.srt'), srt([[1, 1.25, 'Quick'], [2, 2.15, 'Blip'], [3, 12, 'A long line']]));
    fs.writeFileSync(path.join(dir, 'movie.ko.srt'), srt([[1, 3, '하나'], [4, 6, '둘']]));
    fs.writeFileSync(path.join(dir, 'Fresh.srt'), srt([[0.5, 2, 'Fresh start'], [2.5, 4, 'Fresh end']]));
    s.run = await startSignedIn({ name, root, env: { ...s.answers.env, ...env }, serviceArgs });
    s.driver = s.run.app.driver;
    assert.equal(await s.run.app.launchAgain([s.lesson, s.drill, s.long]), 0);
    await shown(s.driver, 'lib-row-Lesson');
    for (const media of ['Lesson', 'Long']) {
      const [id] = await s.call('open_video', {
        videoPath: path.join(dir, `${media}.mp4`),
        srtPath: path.join(dir, `${media}.srt`),
      });
      s.ids[media] = id;
    }
  };
  // Closes the program and starts it again on the same data, signed in, at the library.
  s.restart = async () => {
    await s.run.restart();
    s.driver = s.run.app.driver;
  };
  s.stop = async () => {
    await s.run?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return s;
}
