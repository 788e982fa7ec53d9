// The frame's companions on the real program: the onboarding tour of a first start (closed,
// remembered across a restart, shown again on request) and an import link from the maker's
// service whose address is not public, and the celebration of a day whose challenges are all done.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { startAccountService } from './support/account-service.mjs';
import { artifactsDir, createRoot, removeRoot, startProgram, waitFor } from './support/launcher.mjs';
import { absent, invoke, localStorageItem, screenshot, shown, waitForFocus, waitForPage, waitForText } from './support/page.mjs';
import { accountEnv, signInByEmail } from './support/signin.mjs';

const kName = 'frame';

describe('frame companions', { timeout: 300000 }, () => {
  const root = createRoot();
  let service;
  let app;
  let lessonRequests = 0;
  let lessonServer;
  const start = async () => {
    app = await startProgram({ name: kName, root, env: accountEnv(service), firstRun: ['tour'] });
    await waitForPage(app.driver);
  };

  before(async () => {
    service = await startAccountService({ logFile: path.join(artifactsDir(kName), 'account-service.log') });
    lessonServer = http.createServer((_req, res) => {
      lessonRequests += 1;
      res.end('1\n00:00:01,000 --> 00:00:02,000\nHello\n');
    });
    await new Promise((resolve) => lessonServer.listen(0, '127.0.0.1', resolve));
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    await new Promise((resolve) => lessonServer?.close(resolve));
    removeRoot(root);
  });

  // The local date as the page computes it (this machine's time zone).
  const today = () => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  };
  const restart = async () => {
    assert.equal(await app.close(), 0);
    await app.stop();
    app = null;
    await start();
    await shown(app.driver, 'library-frame');
  };

  const title = async () => (await shown(app.driver, 'tour-title')).getText();

  test('a first start after sign-in shows the tour; "Skip" marks it seen', async () => {
    await start();
    await signInByEmail(app, service, 'learner.e2e@example.test');
    assert.equal(await title(), 'Learn by repeating real speech');
    await screenshot(app, 'tour.png');
    await (await shown(app.driver, 'tour-next')).click();
    assert.equal(await title(), 'Start with a video or audio');
    await (await shown(app.driver, 'tour-skip')).click();
    assert.ok(await absent(app.driver, 'tour'));
    assert.equal(await localStorageItem(app.driver, 'app-onboarding-seen-v1'), '1');
    // The tour came over a fresh page: the focus goes to the view's own control, here the empty
    // library's entry in the navigation.
    await waitForFocus(app.driver, 'nav-player');
  });

  test('"Show app tour" in the settings shows it again from step 1; Escape closes it', async () => {
    await (await shown(app.driver, 'nav-settings')).click();
    await (await shown(app.driver, 'settings-nav-help')).click();
    await (await shown(app.driver, 'settings-help-tour')).click();
    assert.equal(await title(), 'Learn by repeating real speech');
    assert.ok(await absent(app.driver, 'settings-window'));
    await (await shown(app.driver, 'tour-next')).click();
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    assert.ok(await absent(app.driver, 'tour'));
    // Back where the learner was before the settings.
    await waitForFocus(app.driver, 'nav-settings');
  });

  test('the next start on the same data shows no tour', async () => {
    await restart();
    assert.ok(await absent(app.driver, 'tour'));
  });

  test('an import link naming a loopback address is refused and stages nothing', async () => {
    const src = `http://127.0.0.1:${lessonServer.address().port}/lesson.srt`;
    const link = `vellumora://import?source=quillmere&src=${encodeURIComponent(src)}&title=Lesson`;
    assert.equal(await app.launchAgain([link]), 0);
    await waitForText(app.driver, 'notice', /^Quillmere subtitle import failed: blocked host: private\/loopback address/);
    await screenshot(app, 'import-refused.png');
    assert.ok(await absent(app.driver, 'import-banner'));
    assert.equal(lessonRequests, 0);
  });

  test('a completed day is celebrated once, and not again after a restart', async () => {
    const database = path.join(app.home, '.local', 'share', 'com.vellumora.player', 'vellumora.db');
    assert.equal(await app.close(), 0);
    await app.stop();
    app = null;
    execFileSync('sqlite3', [
      database,
      `INSERT INTO reward_events (ts, day, kind, ref, xp_delta, meta) VALUES (${Date.now()}, '${today()}', 'daily_complete', '', 40, '{}');`,
    ]);
    await start();
    await waitForText(app.driver, 'celebration', /All challenges complete!/);
    assert.match(await (await shown(app.driver, 'celebration')).getText(), /Bonus \+40 XP/);
    await screenshot(app, 'celebration.png');
    await (await shown(app.driver, 'celebration-nice')).click();
    assert.ok(await absent(app.driver, 'celebration'));
    // The overlay goes first; the day is stored by the command that follows.
    let stored;
    await waitFor(
      async () => {
        stored = await invoke(app.driver, 'setting_get', { key: 'daily_complete_celebrated' });
        return stored.value != null;
      },
      { what: 'the day to be stored' },
    );
    assert.deepEqual(stored, { ok: true, value: today() });

    await restart();
    // The progression loads right after the frame; give it time to (not) queue the overlay.
    const until = Date.now() + 4000;
    while (Date.now() < until) {
      assert.ok(await absent(app.driver, 'celebration'));
      await app.driver.sleep(250);
    }
  });
});
