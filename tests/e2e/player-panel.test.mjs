// The player's clip dialog and its subtitle panel in the real program: clip limits and the
// written clip, export, import as a track and as the main subtitle, the cue detail view and the
// speakers of the media.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { waitFor } from './support/launcher.mjs';
import { byTestId, screenshot, shown, waitForText } from './support/page.mjs';
import { playerSession } from './support/player-session.mjs';

const kMs = 30000;

describe('the subtitle panel', { timeout: 900000 }, () => {
  const session = playerSession({ name: 'player-panel', longSeconds: 95 });
  const { dir, lesson, drill, long, answers, ids, press, chord, focusPage, video, time, call, open, seek, play, pause } =
    session;
  let run;
  let driver;

  before(async () => {
    await session.start();
    ({ run, driver } = session);
  });
  after(() => session.stop());

  test('the clip dialog refuses too long and too short clips and writes 90 s of the MP4', async () => {
    await open('Long');
    await pause();
    await seek(0);
    await (await shown(driver, 'player-open-clip')).click();
    // The fields are React's: their value is set as typing would, through an input event.
    const setField = async (id, value) => {
      await shown(driver, id);
      await driver.executeScript(
        `const el = document.querySelector('[data-testid="${id}"]');
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[0]);
         el.dispatchEvent(new Event('input', { bubbles: true }));`,
        value,
      );
      assert.equal(await (await shown(driver, id)).getAttribute('value'), value);
    };
    await setField('clip-start', '0');
    await setField('clip-end', '90001ms');
    await (await shown(driver, 'clip-export')).click();
    await waitForText(driver, 'clip-error', 'Clips can be up to 1:30 (currently 1:30.001).');
    await setField('clip-end', '0.1');
    await (await shown(driver, 'clip-export')).click();
    await waitForText(driver, 'clip-error', 'End time must be at least 0.2s after the start.');
    const out = path.join(dir, 'clip_0-00.mp4');
    answers.push(out);
    await setField('clip-end', '1:30');
    await (await shown(driver, 'clip-export')).click();
    await waitForText(driver, 'notice', /Clip saved · 1:30 \(mp4\)/, 120000);
    assert.ok(fs.statSync(out).size > 0);
  });

  test('export writes the cues as SRT; a track import is the second line; "Import subtitles" replaces the cues, not with a file that is not UTF-8', async () => {
    await open('Lesson');
    await pause();
    const exported = path.join(dir, 'exported.srt');
    answers.push(exported);
    await (await shown(driver, 'sp-export')).click();
    await waitForText(driver, 'notice', /SRT export complete/);
    assert.deepEqual(fs.readFileSync(exported, 'utf8').split('\n').slice(0, 7), ['1', '00:00:01,000 --> 00:00:03,000', 'One', '', '2', '00:00:04,000 --> 00:00:06,000', 'Two']);

    answers.push(path.join(dir, 'movie.ko.srt'));
    await (await shown(driver, 'sp-import-track')).click();
    await waitForText(driver, 'notice', /shown as the second subtitle/);
    const tracks = await call('list_subtitle_tracks', { videoId: ids.Lesson });
    const ko = tracks.find((t) => t.lang === 'ko');
    assert.ok(ko, JSON.stringify(tracks));
    assert.equal(ko.source, 'imported');
    await seek(1.5);
    await waitForText(driver, 'player-subtitle-second', '하나');

    answers.push(path.join(dir, 'Fresh.srt'));
    await (await shown(driver, 'sp-import')).click();
    const dialog = await shown(driver, 'confirm-dialog');
    await (await dialog.findElement(By.xpath(".//button[text()='Replace']"))).click();
    await waitForText(driver, 'notice', /Imported 2 subtitle/);
    const now = await call('get_subtitles', { videoId: ids.Lesson });
    assert.deepEqual(now.map((c) => c.text), ['Fresh start', 'Fresh end']);

    // A Latin-1 file is refused with the reader's words, and the cues stay as they were.
    const latin = path.join(dir, 'Latin.srt');
    fs.writeFileSync(latin, Buffer.from('1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xe9 cr\xe8me\r\n', 'latin1'));
    answers.push(latin);
    await (await shown(driver, 'sp-import')).click();
    const refused = `Subtitle import failed: read ${latin}: the file is not UTF-8 text (save it as UTF-8 and try again)`;
    await waitForText(driver, 'notice', new RegExp(refused.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
    assert.deepEqual((await call('get_subtitles', { videoId: ids.Lesson })).map((c) => c.text), ['Fresh start', 'Fresh end']);
  });

  test('the cue detail view refuses an end before the start; a marker and a note survive reopening the media', async () => {
    await open('Drill');
    await open('Long');
    const cues = await call('get_subtitles', { videoId: ids.Long });
    const line = cues.find((c) => c.text === 'A long line');
    await (await shown(driver, `sp-detail-${line.id}`)).click();
    const end = await shown(driver, 'cd-end');
    await end.clear();
    await end.sendKeys('1');
    await (await shown(driver, 'cd-save')).click();
    await waitForText(driver, 'cd-error', 'End time must be after start time.');
    await (await shown(driver, 'cd-marker-blue')).click();
    await (await shown(driver, 'cd-note-edit')).click();
    await (await shown(driver, 'cd-note-input')).sendKeys('Watch the stress');
    await (await shown(driver, 'cd-note-save')).click();
    await waitForText(driver, 'cd-note', 'Watch the stress');
    await (await shown(driver, 'cd-back')).click();

    await open('Drill');
    await open('Long');
    await (await shown(driver, `sp-detail-${line.id}`)).click();
    await waitForText(driver, 'cd-note', 'Watch the stress');
    assert.equal(await (await shown(driver, 'cd-marker')).getAttribute('data-marker'), 'blue');
    await screenshot(run.app, 'panel-detail.png');
    await (await shown(driver, 'cd-back')).click();
  });
  test('Entities: "Create & attach", E then 1 on the active line, and "Detach" takes the speaker off its lines', async () => {
    await open('Long');
    await pause();
    await seek(5);
    await (await shown(driver, 'sp-tab-entities')).click();
    await (await shown(driver, 'entity-new-name')).sendKeys('Ann');
    await (await shown(driver, 'entity-create-attach')).click();
    await shown(driver, 'entity-Ann');
    const [entity] = await call('list_entities', { videoId: ids.Long });
    assert.equal(entity.name, 'Ann');

    await focusPage();
    await press('e');
    await press('1');
    const line = () => call('get_subtitles', { videoId: ids.Long }).then((l) => l.find((c) => c.text === 'A long line'));
    await waitFor(async () => (await line()).entity_id === entity.id, { ms: kMs, what: 'the line to get the speaker' });
    await waitForText(driver, 'entity-lines-Ann', '1 line(s)');
    await screenshot(run.app, 'panel-entities.png');

    await (await shown(driver, 'entity-detach-Ann')).click();
    const dialog = await shown(driver, 'confirm-dialog');
    assert.match(await dialog.getText(), /Detach “Ann” from this media\?/);
    await (await dialog.findElement(By.xpath(".//button[text()='Detach']"))).click();
    await waitFor(async () => (await driver.findElements(byTestId('entity-Ann'))).length === 0, { ms: kMs, what: 'the speaker to go' });
    assert.equal((await line()).entity_id ?? null, null);
    await (await shown(driver, 'sp-tab-subtitles')).click();
  });

  test('closing the window ends the program with 0 and no sanitizer report', async () => {
    assert.equal(await run.app.close(), 0);
    const log = fs.readFileSync(path.join(run.app.artifacts, 'program.log'), 'utf8');
    assert.doesNotMatch(log, /ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:/);
  });
});
