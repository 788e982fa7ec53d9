// The library as a learner meets it: files handed over by a second launch (one of them
// missing), opening rows, the search, deleting in two steps, the
// relink check of "Open File" answered through the scripted dialogs, the sample, and labels.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { dialogAnswers, dialogRequests } from './support/dialogs.mjs';
import { waitFor } from './support/launcher.mjs';
import { makeClip } from './support/media.mjs';
import { absent, byTestId, localStorageItem, screenshot, shown, waitForFocus, waitForText } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 30000;

describe('the library', { timeout: 600000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-media-'));
  const lesson = path.join(dir, 'Lesson.mp4');
  const drill = path.join(dir, 'Drill.webm');
  const gone = path.join(dir, 'gone.mp4');
  const answers = dialogAnswers(dir);
  let run;
  let driver;

  const row = (title) => shown(driver, `lib-row-${title}`);
  const rows = async (title) => driver.findElements(byTestId(`lib-row-${title}`));
  // A table row has no point of its own to click; its title does.
  const clickRow = async (title, modifier) => {
    const target = await (await row(title)).findElement(By.css('.title'));
    if (!modifier) return target.click();
    return driver.actions().keyDown(modifier).click(target).keyUp(modifier).perform();
  };
  const press = async (...keys) => driver.actions().sendKeys(...keys).perform();
  const backToLibrary = async () => {
    await (await driver.findElement(By.css('.back-to-library'))).click();
    await shown(driver, 'view-player');
  };
  const openRowMenu = async (title) => {
    await (await (await row(title)).findElement(byTestId('row-menu-button'))).click();
    return shown(driver, 'row-menu');
  };
  const dialogButtons = async () => {
    const dialog = await shown(driver, 'confirm-dialog');
    const out = [];
    for (const b of await dialog.findElements(By.css('button'))) out.push({ text: await b.getText(), enabled: await b.isEnabled() });
    return out;
  };

  before(async () => {
    makeClip(lesson, { seconds: 2 });
    makeClip(drill, { seconds: 2 });
    run = await startSignedIn({ name: 'library', env: answers.env });
    driver = run.app.driver;
  });
  after(async () => {
    await run?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the empty library shows its title and hint together', async () => {
    const box = await shown(driver, 'library-empty');
    const [title, hint] = await box.findElements(By.css('h2, p'));
    const gap = (await hint.getRect()).y - ((await title.getRect()).y + (await title.getRect()).height);
    assert.ok(gap >= 0 && gap < 48, `the hint stands ${gap}px below the title`);
  });

  test('a second launch adds the MP4 and the WebM and skips the missing file, which asks for a relink', async () => {
    assert.equal(await run.app.launchAgain([lesson, drill, gone]), 0);
    await waitForText(driver, 'library-toast', /Added 2 · skipped 1 unsupported/);
    await row('Lesson');
    await row('Drill');
    const missing = await row('gone');
    assert.equal(await (await missing.findElement(byTestId('badge-relink'))).getText(), 'Relink');
    await screenshot(run.app, 'library.png');

    // Enter on the missing row does nothing; on the MP4's row it opens the player.
    await clickRow('gone');
    await press(Key.ENTER);
    await driver.sleep(300);
    assert.ok(await absent(driver, 'player-frame'));
    await clickRow('Lesson');
    await press(Key.ENTER);
    await waitForText(driver, 'player-media-title', 'Lesson');
    await backToLibrary();
  });

  test('an item whose file was removed says so in words in the player, and its Relink there plays the file found', async () => {
    const talk = path.join(dir, 'Talk.mp4');
    makeClip(talk, { seconds: 3 });
    assert.equal(await run.app.launchAgain([talk]), 0);
    await row('Talk');
    // The file goes while the library still lists it.
    fs.rmSync(talk);
    await clickRow('Talk');
    await press(Key.ENTER);
    await waitForText(driver, 'player-media-title', 'Talk');
    const missing = await shown(driver, 'player-media-missing');
    assert.equal(
      await (await missing.findElement(By.css('p'))).getText(),
      `The file of "Talk" is missing: nothing is at ${talk} any more. It was probably moved, renamed or deleted. Relink the item to the file where it is now, and its lines, notes and cards stay with it.`,
    );
    assert.doesNotMatch(await missing.getText(), /MEDIA_MISSING/);
    assert.ok(await absent(driver, 'player-error'));
    // The learner goes on from Relink, not from the top of the page.
    await waitForFocus(driver, 'player-relink');
    await screenshot(run.app, 'player-media-missing.png');

    const found = path.join(dir, 'found', 'Talk.mp4');
    fs.mkdirSync(path.dirname(found));
    makeClip(found, { seconds: 3 });
    answers.push(found);
    const relink = await missing.findElement(byTestId('player-relink'));
    assert.equal(await relink.getText(), 'Relink…');
    await relink.click();
    await waitFor(async () => absent(driver, 'player-media-missing'), { ms: kMs, what: 'the missing notice to go' });
    // Relink went with the notice: the learner goes on from the player.
    await waitForFocus(driver, 'player-play');
    assert.deepEqual(dialogRequests(run.app).at(-1), { kind: 'open', title: 'Relink "Talk"', answer: JSON.stringify(found) });
    const video = await shown(driver, 'player-video');
    await waitFor(async () => (await video.getAttribute('readyState')) >= 2, { ms: kMs, what: 'the relinked file to load' });
    await (await shown(driver, 'player-play')).click();
    await waitFor(async () => Number(await video.getAttribute('currentTime')) > 0.3, { ms: kMs, what: 'the relinked file to play' });
    await (await shown(driver, 'player-play')).click();
    await backToLibrary();
    assert.equal((await (await row('Talk')).findElements(byTestId('badge-relink'))).length, 0);
  });

  test('typing in the search filters the titles at once, asks the library search without a notice, and leaves the table usable', async () => {
    const box = await shown(driver, 'library-search');
    await box.sendKeys('dri');
    await waitFor(async () => (await rows('Lesson')).length === 0, { ms: kMs, what: 'the title filter' });
    await row('Drill');
    // The library search runs 200 ms after the last key; its answer (no lines, no notes here)
    // shows no results and no notice.
    await driver.sleep(800);
    assert.ok(await absent(driver, 'library-search-results'));
    for (const toast of await driver.findElements(byTestId('library-toast'))) {
      assert.doesNotMatch(await toast.getText(), /search_global|not available/);
    }
    await box.sendKeys(Key.BACK_SPACE, Key.BACK_SPACE, Key.BACK_SPACE);
    await row('Lesson');
    await clickRow('Drill');
    assert.equal(await (await row('Drill')).getAttribute('aria-selected'), 'true');
  });

  test('deleting offers all data only after 2 s, and an item without media only that', async () => {
    await (await (await openRowMenu('Lesson')).findElement(byTestId('row-menu-delete'))).click();
    const dialog = await shown(driver, 'confirm-dialog');
    assert.equal(await (await dialog.findElement(By.css('h2'))).getText(), 'Delete "Lesson"');
    let buttons = await dialogButtons();
    assert.deepEqual(
      buttons.map((b) => b.text),
      ['Cancel', 'Remove Media File', 'Delete All Data'],
    );
    assert.equal(buttons[2].enabled, false, 'Delete All Data is armed at once');
    await driver.sleep(2200);
    buttons = await dialogButtons();
    assert.equal(buttons[2].enabled, true);
    await screenshot(run.app, 'delete-dialog.png');
    await (await dialog.findElement(By.xpath(".//button[text()='Remove Media File']"))).click();
    await waitFor(async () => absent(driver, 'confirm-dialog'), { ms: kMs, what: 'the dialog to close' });
    const kept = await row('Lesson');
    await waitFor(async () => (await kept.findElements(byTestId('badge-media-missing'))).length === 1, {
      ms: kMs,
      what: 'the "Media missing" badge',
    });
    assert.equal(await (await kept.findElement(byTestId('badge-media-missing'))).getText(), 'Media missing');

    await (await (await openRowMenu('Lesson')).findElement(byTestId('row-menu-delete'))).click();
    assert.deepEqual((await dialogButtons()).map((b) => b.text), ['Cancel', 'Delete All Data']);
    await press(Key.ESCAPE);
    await waitFor(async () => absent(driver, 'confirm-dialog'), { ms: kMs, what: 'the dialog to close' });
  });

  test('"Open File" offers a relink for a moved item and adds a new one when declined', async () => {
    const moved = path.join(dir, 'moved');
    fs.mkdirSync(moved);
    const movedDrill = path.join(moved, 'Drill.webm');
    fs.renameSync(drill, movedDrill);
    answers.push(movedDrill);
    await (await shown(driver, 'open-file')).click();
    const dialog = await shown(driver, 'confirm-dialog');
    assert.equal(await (await dialog.findElement(By.css('h2'))).getText(), 'Relink "Drill"?');
    await (await dialog.findElement(By.xpath(".//button[text()='No']"))).click();
    await waitForText(driver, 'player-media-title', 'Drill');
    await backToLibrary();
    await waitFor(async () => (await rows('Drill')).length === 2, { ms: kMs, what: 'a second "Drill" row' });
    const requests = dialogRequests(run.app);
    assert.deepEqual(requests.at(-1), { kind: 'open', title: 'Open Video or Audio', answer: JSON.stringify(movedDrill) });
  });

  test('"Try a sample" opens the sample in the player and remembers it was tried', async () => {
    await (await shown(driver, 'try-sample')).click();
    await waitForText(driver, 'player-media-title', 'Sample · Vellumora');
    assert.equal(await localStorageItem(driver, 'onb-sample-tried'), '1');
    await backToLibrary();
  });

  test('the label editor creates "work" and a selection that all carries it loses it', async () => {
    await (await (await openRowMenu('Sample · Vellumora')).findElement(By.xpath(".//button[text()='Edit Labels']"))).click();
    const editor = await shown(driver, 'label-editor');
    await (await editor.findElement(byTestId('label-editor-input'))).sendKeys('work');
    const create = await editor.findElement(byTestId('label-create'));
    assert.equal(await create.getText(), '+ Create "work"');
    await create.click();
    await waitFor(async () => (await (await row('Sample · Vellumora')).getText()).includes('work'), {
      ms: kMs,
      what: 'the label on the row',
    });
    await press(Key.ESCAPE);

    // Give the label to the gone row too, then choose it for both.
    await (await (await openRowMenu('gone')).findElement(By.xpath(".//button[text()='Edit Labels']"))).click();
    await (await (await shown(driver, 'label-editor')).findElement(byTestId('label-choice-work'))).click();
    await waitFor(async () => (await (await row('gone')).getText()).includes('work'), { ms: kMs, what: 'the label on gone' });
    await press(Key.ESCAPE);

    await clickRow('Sample · Vellumora');
    await clickRow('gone', Key.CONTROL);
    const bar = await shown(driver, 'selection-bar');
    await (await bar.findElement(By.xpath(".//button[text()='Edit Labels']"))).click();
    const choice = await (await shown(driver, 'label-editor')).findElement(byTestId('label-choice-work'));
    assert.equal(await choice.getAttribute('aria-pressed'), 'true');
    await choice.click();
    await waitFor(
      async () =>
        !(await (await row('Sample · Vellumora')).getText()).includes('work') && !(await (await row('gone')).getText()).includes('work'),
      { ms: kMs, what: 'the label to leave both rows' },
    );
    await press(Key.ESCAPE);
  });

  test('closing the window ends the program with 0 and no sanitizer report', async () => {
    assert.equal(await run.app.close(), 0);
    const log = fs.readFileSync(path.join(run.app.artifacts, 'program.log'), 'utf8');
    assert.doesNotMatch(log, /ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:/);
  });
});
