// The keyboard layer in the real program: the palette, the shortcut overlay, rebinding in the
// settings window, the interface zoom, the keys the menu and the hints advertise, and the page
// drawn again after the toolkit's menu closes over it.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { dialogAnswers, dialogRequests } from './support/dialogs.mjs';
import { differingBlocks, differingPixels, savePng, screen, xdotool } from './support/display.mjs';
import { waitFor } from './support/launcher.mjs';
import { makeClip } from './support/media.mjs';
import { absent, byTestId, localStorageItem, screenshot, shown, waitForText } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 30000;

describe('keys', { timeout: 600000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-keys-'));
  const answers = dialogAnswers(dir);
  let run;
  let driver;

  const chord = async (modifier, key) => driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
  const press = async (...keys) => driver.actions().sendKeys(...keys).perform();
  const gone = (id) => waitFor(async () => absent(driver, id), { ms: kMs, what: `${id} to close` });
  // Keys go to the page's body, outside any text field.
  const focusPage = () => driver.executeScript('document.activeElement?.blur(); document.body.focus();');

  before(async () => {
    const clip = makeClip(path.join(dir, 'Clip.mp4'), { seconds: 1 });
    run = await startSignedIn({ name: 'keys', env: answers.env });
    driver = run.app.driver;
    assert.equal(await run.app.launchAgain([clip]), 0);
    await shown(driver, 'lib-row-Clip');
  });
  after(async () => {
    await run?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('Ctrl+K opens the palette with the recent media, and "zoom" lists the zoom actions', async () => {
    await focusPage();
    await chord(Key.CONTROL, 'k');
    const input = await shown(driver, 'palette-input');
    assert.equal(await input.getAttribute('placeholder'), 'Type a command or search…');
    await shown(driver, 'palette-item-video:1');
    const media = await driver.findElements(By.css('[data-testid^="palette-item-video:"]'));
    assert.ok(media.length >= 1 && media.length <= 6, `${media.length} recent media`);
    await input.sendKeys('zoom');
    await waitFor(async () => (await driver.findElements(By.css('[role="option"]'))).length === 3, { ms: kMs, what: 'three entries' });
    const labels = [];
    for (const o of await driver.findElements(By.css('[role="option"] .palette-label'))) labels.push(await o.getText());
    assert.deepEqual(labels, ['Zoom in (UI)', 'Zoom out (UI)', 'Reset zoom (UI)']);
    assert.equal(await absent(driver, 'command-palette'), false);
    await screenshot(run.app, 'palette.png');
    await press(Key.ESCAPE);
    await gone('command-palette');

    // Inside a note editor Ctrl+K belongs to the editor.
    await driver.executeScript(`
      const d = document.createElement('div');
      d.setAttribute('data-note-editor', '');
      d.id = 'e2e-note';
      d.tabIndex = 0;
      document.body.appendChild(d);
      d.focus();`);
    await chord(Key.CONTROL, 'k');
    await driver.sleep(300);
    assert.ok(await absent(driver, 'command-palette'));
    await driver.executeScript("document.getElementById('e2e-note').remove();");
  });

  test('"?" opens the overlay; a filter matching nothing says so; the link opens the settings section', async () => {
    await focusPage();
    await press('?');
    await shown(driver, 'shortcut-overlay');
    await shown(driver, 'shortcut-scope-library');
    await screenshot(run.app, 'shortcuts-overlay.png');
    await (await shown(driver, 'shortcut-filter')).sendKeys('zzzz');
    await waitForText(driver, 'shortcut-no-match', 'No shortcuts match');
    await (await shown(driver, 'shortcut-customize')).click();
    await gone('shortcut-overlay');
    await shown(driver, 'settings-section-shortcuts');
  });

  test('rebinding repeat to Space is refused; Shift+R is taken with Changed and Reset', async () => {
    const rowOf = () => shown(driver, 'shortcut-row-player.repeat');
    assert.ok((await (await rowOf()).getText()).includes('Toggle repeat (loop active subtitle)'));
    await (await shown(driver, 'rebind-player.repeat')).click();
    await press(Key.SPACE);
    await waitFor(async () => (await (await rowOf()).getText()).includes('Already used by: Play / pause'), {
      ms: kMs,
      what: 'the conflict',
    });
    assert.equal(await localStorageItem(driver, 'shortcut-overrides:v1'), null);
    await (await shown(driver, 'rebind-player.repeat')).click();
    await driver.actions().keyDown(Key.SHIFT).sendKeys('R').keyUp(Key.SHIFT).perform();
    await waitFor(async () => /Changed[\s\S]*Reset/.test(await (await rowOf()).getText()), { ms: kMs, what: 'Changed and Reset' });
    assert.deepEqual(JSON.parse(await localStorageItem(driver, 'shortcut-overrides:v1')), { 'player.repeat': 'shift+r' });
    await driver.executeScript("arguments[0].scrollIntoView({ block: 'center' });", await rowOf());
    await screenshot(run.app, 'settings-shortcuts.png');
    await press(Key.ESCAPE);
    await gone('settings-window');
  });

  test('Ctrl+= zooms one step, stays at the top, and a stored 2 reads as 1', async () => {
    const setZoom = (v) => driver.executeScript("window.localStorage.setItem('ui-zoom', arguments[0]);", v);
    await focusPage();
    await chord(Key.CONTROL, '=');
    await waitFor(async () => (await localStorageItem(driver, 'ui-zoom')) === '1.1', { ms: kMs, what: 'ui-zoom 1.1' });
    await setZoom('1.5');
    await chord(Key.CONTROL, '=');
    await driver.sleep(200);
    assert.equal(await localStorageItem(driver, 'ui-zoom'), '1.5');
    await setZoom('2');
    await chord(Key.CONTROL, '=');
    await waitFor(async () => (await localStorageItem(driver, 'ui-zoom')) === '1.1', { ms: kMs, what: 'ui-zoom 1.1 from 2' });
    await chord(Key.CONTROL, '0');
    await waitFor(async () => (await localStorageItem(driver, 'ui-zoom')) === '1', { ms: kMs, what: 'ui-zoom 1' });
  });

  // Real key presses on the display, so that the window's own accelerators see them as the
  // learner's would.
  const mainWindow = () =>
    xdotool(run.app.env, 'search', '--onlyvisible', '--name', '^Vellumora$').trim().split('\n')[0];
  const typeOnDisplay = (keys) => {
    const env = run.app.env;
    xdotool(env, 'windowfocus', '--sync', mainWindow());
    xdotool(env, 'key', keys);
  };

  test('every key a menu or hint shows does what it says', async () => {
    // Ctrl+O (the File menu): the library's file dialog, cancelled here.
    answers.push(null);
    const before = dialogRequests(run.app).length;
    await focusPage();
    typeOnDisplay('ctrl+o');
    await waitFor(() => dialogRequests(run.app).length > before, { ms: kMs, what: 'the open dialog' });
    assert.equal(dialogRequests(run.app).at(-1).title, 'Open Video or Audio');

    // Ctrl+/ (the Help menu) and "?" (the sidebar's hint): the overlay, with its entries.
    for (const keys of ['ctrl+slash', 'question']) {
      await focusPage();
      typeOnDisplay(keys);
      await shown(driver, 'shortcut-scope-player');
      const entries = await driver.findElements(By.css('[data-testid="shortcut-overlay"] .shortcut-row'));
      assert.ok(entries.length > 20, `${keys}: ${entries.length} entries`);
      typeOnDisplay('Escape');
      await gone('shortcut-overlay');
    }

    // Ctrl+, (the sidebar's hint) and Ctrl+K (the overlay's first entry).
    await focusPage();
    typeOnDisplay('ctrl+comma');
    await shown(driver, 'settings-window');
    typeOnDisplay('Escape');
    await gone('settings-window');
    await focusPage();
    typeOnDisplay('ctrl+k');
    await shown(driver, 'command-palette');
    typeOnDisplay('Escape');
    await gone('command-palette');
  });

  // A picture of the display once two taken 250 ms apart agree inside `area` (at most 10 s).
  const stillScreen = async (env, area) => {
    let last = screen(env);
    for (let tries = 0; tries < 40; tries += 1) {
      await driver.sleep(250);
      const next = screen(env);
      if (differingPixels(last, next, area) === 0) return next;
      last = next;
    }
    return last;
  };

  test('the page is whole again after the File menu closes over it', async () => {
    const env = run.app.env;
    await focusPage();
    await driver.sleep(500);
    const window = mainWindow();
    const geometry = xdotool(env, 'getwindowgeometry', '--shell', window);
    const g = Object.fromEntries(geometry.trim().split('\n').map((l) => l.split('=')));
    const area = { x: Number(g.X), y: Number(g.Y), width: 420, height: 320 };
    // The display can lag the page under load (a dialog closed a moment ago may still show):
    // the picture to compare with is one the display holds still.
    const beforeShot = await stillScreen(env, area);
    // F10 opens the menu bar's first menu; Right moves to File; Escape twice closes.
    xdotool(env, 'windowfocus', '--sync', window);
    xdotool(env, 'key', 'F10');
    await driver.sleep(400);
    xdotool(env, 'key', 'Right');
    await driver.sleep(400);
    const open = screen(env);
    assert.ok(differingPixels(beforeShot, open, area) > 0, 'the menu did not show over the page');
    xdotool(env, 'key', 'Escape');
    xdotool(env, 'key', 'Escape');
    await driver.sleep(700);
    // Parts of a menu that stay behind stay still, so waiting for a still picture hides none.
    const afterShot = await stillScreen(env, area);
    savePng(beforeShot, area, path.join(run.app.artifacts, 'menu-before.png'));
    savePng(open, area, path.join(run.app.artifacts, 'menu-open.png'));
    savePng(afterShot, area, path.join(run.app.artifacts, 'menu-after.png'));
    // Compared as the eye sees it: the page's text may come back with other smoothing.
    assert.equal(differingBlocks(beforeShot, afterShot, area), 0, 'parts of the menu stayed on the page');
  });

  test('arrow keys on a focused slider move the slider and leave the video where it is', async () => {
    await focusPage();
    await (await (await shown(driver, 'lib-row-Clip')).findElement(By.css('.title'))).click();
    await press(Key.ENTER);
    await waitForText(driver, 'player-media-title', 'Clip');
    const video = (expr) => driver.executeScript(`const v = document.querySelector('[data-testid="player-video"]'); return ${expr};`);
    await waitFor(async () => (await video('v.readyState')) >= 1, { ms: kMs, what: 'the clip to load' });
    assert.equal(await video('v.paused && v.currentTime'), 0);
    await (await shown(driver, 'assistant-button')).click();
    await (await shown(driver, 'assistant-settings-open')).click();
    const slider = await shown(driver, 'assistant-set-max-tokens');
    await slider.click();
    const before = Number(await slider.getAttribute('value'));
    await press(Key.ARROW_RIGHT, Key.ARROW_UP);
    await waitForText(driver, 'assistant-set-max-tokens-value', String(before + 128));
    assert.equal(await video('v.currentTime'), 0, 'the arrows moved the video');
  });

  test('closing the window ends the program with 0 and no sanitizer report', async () => {
    assert.equal(await run.app.close(), 0);
    const log = fs.readFileSync(path.join(run.app.artifacts, 'program.log'), 'utf8');
    assert.doesNotMatch(log, /ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:/);
  });
});
