// The player in the real program: playback through the media server with the line under the
// playhead, the transport keys, repeat and auto-pause, the media keys over the session bus,
// the waveform painted on its canvas, and Pro Mode nudges and issues.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { waitFor } from './support/launcher.mjs';
import { byTestId, screenshot, shown, waitForText } from './support/page.mjs';
import { playerSession } from './support/player-session.mjs';

const kMs = 30000;

describe('the player', { timeout: 900000 }, () => {
  const session = playerSession({ name: 'player', longSeconds: 14 });
  const { dir, lesson, drill, long, answers, ids, press, chord, focusPage, video, time, call, open, seek, play, pause } =
    session;
  let run;
  let driver;

  before(async () => {
    await session.start();
    ({ run, driver } = session);
  });
  after(() => session.stop());

  test('the MP4 plays with the line under the playhead; next cue, repeat and the rate keys', async () => {
    await open('Lesson');
    await play();
    const t0 = await time();
    await waitFor(async () => (await time()) > t0 + 0.5, { ms: kMs, what: 'currentTime to advance' });
    await seek(1.5);
    await waitForText(driver, 'player-subtitle-main', 'One');

    // Playback goes on, so the playhead is anywhere in "Two" (4 to 6 s) when a slow machine looks.
    // The seek is over before the pause below: pausing while the pipeline still seeks can leave
    // it stalled on a loaded machine.
    await chord(Key.CONTROL, Key.ARROW_RIGHT);
    await waitFor(
      async () => {
        const t = await time();
        return t >= 3.95 && t < 6 && !(await video('v.seeking'));
      },
      { ms: kMs, what: 'the seek to the next cue' },
    );
    await waitForText(driver, 'player-subtitle-main', 'Two');

    // Repeat: at the end of "Two" (6 s) the playhead goes back to its start. The key is pressed
    // while paused in "Two", so a loaded machine cannot have played on into "Three" before it.
    await pause();
    await press('r');
    await waitForText(driver, 'player-hud', 'Repeat On');
    await play();
    const samples = [];
    let returned = null;
    // A loaded machine's pipeline can take seconds to play on after the pause: the learner waits.
    for (const end = Date.now() + kMs; Date.now() < end && returned == null; ) {
      const t = await time();
      samples.push(Math.round(t * 100) / 100);
      // The loop runs per animation frame, which a loaded machine delays: what must never
      // happen is playing on into the next cue ("Three" starts at 7 s).
      assert.ok(t < 7, `the playhead ran past the repeated cue (${samples})`);
      if (samples.length > 1 && t < Math.max(...samples) - 0.5) returned = t;
      await driver.sleep(30);
    }
    assert.ok(returned != null && returned >= 3.9 && returned < 5, `the playhead did not return to the start of the cue (${samples.length} samples, the last ${samples.slice(-40)})`);
    await press('r');
    await waitForText(driver, 'player-hud', 'Repeat Off');

    await video('(v.playbackRate = 1, true)');
    for (const want of [1.25, 1.5, 1.75, 2, 2]) {
      await press(']');
      await waitForText(driver, 'player-hud', `${want}× Speed`);
    }
    assert.equal(await video('v.playbackRate'), 2);
    for (let i = 0; i < 8; i++) await press('[');
    await waitForText(driver, 'player-hud', '0.25× Speed');
    assert.equal(await video('v.playbackRate'), 0.25);
    await video('(v.playbackRate = 1, true)');

    await pause();
    await (await shown(driver, 'player-toggle-waveform')).click();
    await waitFor(async () => Number(await (await shown(driver, 'wf-canvas')).getAttribute('data-peaks')) > 0, {
      ms: kMs,
      what: 'the waveform overview',
    });
    await seek(1.5);
    await waitForText(driver, 'player-subtitle-main', 'One');
    await screenshot(run.app, 'player.png');
  });

  // What the waveform's canvas shows, read by copying it into a 2D canvas as the learner's screen
  // shows it: its size, its background (the first pixel), the columns drawn over the background
  // across the middle row, the pixels drawn in its top and bottom sixteenths, and the rows the
  // drawing reaches up and down to.
  const canvasInk = () =>
    driver.executeScript(`
      const c = document.querySelector('[data-testid="wf-canvas"]');
      const copy = document.createElement('canvas');
      copy.width = c.width;
      copy.height = c.height;
      const g = copy.getContext('2d');
      g.drawImage(c, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      const inked = (x, y) => {
        const i = 4 * (y * c.width + x);
        return Math.abs(d[i] - d[0]) + Math.abs(d[i + 1] - d[1]) + Math.abs(d[i + 2] - d[2]) > 30;
      };
      const edge = c.height / 16;
      let middle = 0;
      let edges = 0;
      let top = c.height;
      let bottom = -1;
      for (let x = 0; x < c.width; x++) {
        if (inked(x, Math.floor(c.height / 2))) middle++;
        for (let y = 0; y < c.height; y++) {
          if (!inked(x, y)) continue;
          if (y < edge || y >= c.height - edge) edges++;
          top = Math.min(top, y);
          bottom = Math.max(bottom, y);
        }
      }
      return { width: c.width, height: c.height, renderer: c.dataset.renderer, background: [...d.slice(0, 4)], middle, edges, top, bottom };
    `);

  test('the waveform panel paints the opened media’s peaks on its canvas', async (t) => {
    await open('Lesson');
    await pause();
    await seek(1.5);
    if (!(await driver.findElements(byTestId('waveform-panel'))).length) await (await shown(driver, 'player-toggle-waveform')).click();
    const canvas = await shown(driver, 'wf-canvas');
    await waitFor(async () => Number(await canvas.getAttribute('data-peaks')) > 0, { ms: kMs, what: 'the peaks' });
    // The clip's tone lasts all 12 s, more than the panel shows around 1.5 s: a bar across the
    // middle of every column, on an opaque background, each short of the edges as the tone is of
    // full scale.
    let ink = null;
    await waitFor(
      async () => {
        ink = await canvasInk();
        return ink.background[3] === 255 && ink.middle >= 0.9 * ink.width;
      },
      { ms: kMs, what: 'the peaks painted on the canvas' },
    ).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(ink)}`);
    });
    assert.equal(ink.edges, 0, `the drawing reaches the canvas's edges: ${JSON.stringify(ink)}`);
    t.diagnostic(`waveform painted with ${ink.renderer}: rows ${ink.top} to ${ink.bottom} of ${ink.height}`);
  });

  test('auto-pause stops once at the end of each line; an MPRIS seek of -10 s at 3 s goes to 0', async () => {
    await open('Lesson');
    await press('a');
    await waitForText(driver, 'player-hud', 'Auto-pause: On');
    // The web view's pipeline here can stall when playback starts right after a seek made while
    // paused, so the seek is made while playing.
    await play();
    await seek(2.2);
    await waitFor(async () => (await time()) > 2.3, { ms: kMs, what: 'playback on from 2.2' });
    const trail = [];
    await waitFor(async () => {
      trail.push([Math.round((await time()) * 100) / 100, await video('v.paused')]);
      return video('v.paused');
    }, { ms: 8000, every: 200, what: 'the pause at the end of "One"' }).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(trail)}`);
    });
    const first = await time();
    assert.ok(first >= 3 && first < 3.5, `paused at ${first}`);
    await focusPage();
    await play();
    const trail2 = [];
    await waitFor(async () => {
      trail2.push([Math.round((await time()) * 100) / 100, await video('v.paused'), await video('v.seeking'), await video('v.readyState')]);
      return video('v.paused');
    }, { ms: kMs, every: 200, what: 'the pause at the end of "Two"' }).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(trail2)}`);
    });
    const second = await time();
    assert.ok(second >= 6 && second < 6.5, `paused at ${second}`);
    await press('a');
    await waitForText(driver, 'player-hud', 'Auto-pause: Off');

    await seek(3);
    const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: run.app.env.DBUS_SESSION_BUS_ADDRESS };
    const names = spawnSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames'], { env, encoding: 'utf8' });
    const name = (names.stdout.match(/'(org\.mpris\.MediaPlayer2\.[^']+)'/) ?? [])[1];
    assert.ok(name, `no MPRIS player on the bus: ${names.stdout}${names.stderr}`);
    const r = spawnSync(
      'gdbus',
      ['call', '--session', '--dest', name, '--object-path', '/org/mpris/MediaPlayer2', '--method', 'org.mpris.MediaPlayer2.Player.Seek', '--', '-10000000'],
      { env, encoding: 'utf8' },
    );
    assert.equal(r.status, 0, r.stderr);
    await waitFor(async () => (await time()) < 0.05, { ms: kMs, what: 'the media key seek to 0' });
  });

  test('the WebM plays', async () => {
    await open('Drill');
    await play();
    await waitFor(async () => (await time()) > 0.5, { ms: kMs, what: 'the WebM to play' });
    await pause();
  });

  test('Pro Mode: "<" twice leaves a 250 ms cue 200 ms long; the Issues panel names short and long cues', async () => {
    await open('Long');
    await pause();
    await seek(0.9);
    const panel = await driver.findElements(byTestId('waveform-panel'));
    if (!panel.length) await (await shown(driver, 'player-toggle-waveform')).click();
    await (await shown(driver, 'wf-pro-mode')).click();
    // Pro Mode gives the panel's room to the player: click the cue once the layout has settled.
    await waitFor(async () => (await driver.findElements(byTestId('view-subtitle-panel'))).length === 0, { ms: kMs, what: 'the panel to give way' });
    const cues = await call('get_subtitles', { videoId: ids.Long });
    const quick = cues.find((c) => c.text === 'Quick');
    const box = await shown(driver, `wf-cue-${quick.id}`);
    await driver.sleep(200);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', box);
    await box.click();
    await waitFor(async () => (await box.getAttribute('aria-pressed')) === 'true', { ms: kMs, what: 'the cue to be selected' });
    await focusPage();
    await press('<');
    await waitForText(driver, 'player-hud', /^Cue end −\d+ ms/);
    await press('<');
    await waitFor(
      async () => {
        const now = (await call('get_subtitles', { videoId: ids.Long })).find((c) => c.id === quick.id);
        return Math.round((now.end_time - now.start_time) * 1000) === 200;
      },
      { ms: kMs, what: 'the stored cue to be 200 ms long' },
    );
    const issues = await (await shown(driver, 'wf-issues')).getText();
    assert.match(issues, /150 ms — too short/);
    assert.match(issues, /9\.0 s — too long/);
    await (await shown(driver, 'wf-pro-mode')).click();
  });


  test('closing the window ends the program with 0 and no sanitizer report', async () => {
    assert.equal(await run.app.close(), 0);
    const log = fs.readFileSync(path.join(run.app.artifacts, 'program.log'), 'utf8');
    assert.doesNotMatch(log, /ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:/);
  });
});
