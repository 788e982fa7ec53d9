// The cue detail view of the subtitle panel in the real program: a line's practice history (the
// latest take played back and compared with the line, the last ten takes and dictation attempts,
// followed as the learner practises in the test popup), the colours the learner puts on words
// selected in the line, and the speaker the line names.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { waitFor } from './support/launcher.mjs';
import { makeTone } from './support/media.mjs';
import { byTestId, clickOn, closeCovers, localStorageItem, screenshot, setValue, shown, waitForFocus, waitForText } from './support/page.mjs';
import { playerSession } from './support/player-session.mjs';

const kMs = 45000;
const kTakeMs = 150000;
const kNoTakes =
  'No takes yet. Turn on Scoring mode in the player overlay and record your shadowing — scores will appear here.';

describe('the cue detail view', { timeout: 900000 }, () => {
  const session = playerSession({ name: 'player-panel-cue-detail', longSeconds: 14 });
  // The recorder hears a short tone and then quiet, so it stops by itself.
  session.answers.env.VELLUMORA_AUDIO_INPUT = 'silence=0.3 tone=220,1.2,0.5 silence=3';
  const { ids, chord, focusPage, open, seek, pause, call } = session;
  let run;
  let driver;

  before(async () => {
    await session.start();
    ({ run, driver } = session);
  });
  after(() => session.stop());

  const click = (id) => clickOn(driver, id);
  const texts = (css) => driver.executeScript(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);
  const lineOf = async (media, text) => {
    const cue = (await call('get_subtitles', { videoId: ids[media] })).find((c) => c.text === text);
    assert.ok(cue, `no line ${text}`);
    return cue;
  };
  const storedHighlights = async (media, text) => {
    const { highlights } = await lineOf(media, text);
    return highlights ? JSON.parse(highlights) : [];
  };

  test('a line without practice says so; ten takes and attempts later the detail lists the last ten, newest first, and plays the latest take', async () => {
    await open('Lesson');
    await pause();
    const two = await lineOf('Lesson', 'Two');
    // The learner reaches the line's "Details" with the keyboard and presses Enter: the focus goes
    // into the detail view, on its first control.
    await driver.executeScript('arguments[0].focus();', await shown(driver, `sp-detail-${two.id}`));
    await session.press(Key.ENTER);
    await shown(driver, 'cue-detail');
    await waitForFocus(driver, 'cd-back');
    await waitForText(driver, 'cd-takes-empty', kNoTakes);
    await waitForText(driver, 'cd-dictation-empty', 'No dictation attempts yet.');
    await waitForText(driver, 'cd-shadow-none', 'No take of this line yet.');
    assert.deepEqual(await texts('[data-testid="cue-detail"] h3'), ['Subtitle', 'Notes', 'Shadow Practice', 'Marker', 'Pronunciation', 'Dictation']);

    // Ten earlier takes (scored 30 to 39) and ten earlier dictations of the line, a moment apart.
    const recordings = path.join(run.app.env.XDG_DATA_HOME, 'com.vellumora.player', 'recordings');
    fs.mkdirSync(recordings, { recursive: true });
    const planted = makeTone(path.join(recordings, 'planted.wav'));
    for (let i = 0; i < 10; i++) {
      const take = await call('pronunciation_save_mock', {
        audioPath: planted,
        subtitleId: two.id,
        videoId: ids.Lesson,
        referenceText: 'Two',
        language: 'en-US',
      });
      await call('pronunciation_set_composite', { attemptId: take.id, compositeScore: 30 + i });
      await call('dictation_submit', { videoId: ids.Lesson, subtitleId: two.id, referenceText: 'Two', typedText: `two ${i}` });
      await driver.sleep(20);
    }

    // The eleventh take, recorded in the test popup with the detail open beside it.
    await click('pm-practice');
    await seek(4.5);
    await focusPage();
    await chord(Key.CONTROL, 't');
    await waitForText(driver, 'tp-line', 'Two');
    await click('tp-mic');
    const popupState = async () => (await driver.findElement(byTestId('tp-record'))).getAttribute('data-state');
    // The take is recorded until the quiet after the tone, stored and compared with the line's
    // audio: on a loaded machine that takes longer than the other steps.
    await waitFor(async () => ['done', 'error'].includes(await popupState()), { ms: kTakeMs, what: 'the take to be recorded and scored' });
    if ((await popupState()) === 'error') {
      assert.fail(`the take was not scored: ${await (await driver.findElement(byTestId('tp-error'))).getText()}`);
    }
    const score = (await (await shown(driver, 'tp-score')).getText()).split(' · ')[0];
    // Scored, the focus is on the record button again, for the next take.
    await waitForFocus(driver, 'tp-mic');
    const expected = [score, ...Array.from({ length: 9 }, (_, i) => `Score ${39 - i}`)];
    await waitFor(async () => JSON.stringify(await texts('[data-testid="cd-take-score"]')) === JSON.stringify(expected), {
      ms: kMs,
      what: `the takes ${expected.join(', ')} (the oldest left out)`,
    });

    // And the eleventh dictation.
    await click('pm-dictation');
    await click('tp-tab-dictation');
    await (await shown(driver, 'tp-dictation-input')).sendKeys('two again', Key.ENTER);
    await waitForText(driver, 'tp-dictation-accuracy', /^Accuracy \d+%$/, kMs);
    const typed = ['two again', ...Array.from({ length: 9 }, (_, i) => `two ${9 - i}`)];
    await waitFor(async () => JSON.stringify(await texts('[data-testid="cd-dictation-typed"]')) === JSON.stringify(typed), {
      ms: kMs,
      what: `the attempts ${typed.join(', ')}`,
    });
    for (const pct of await texts('[data-testid="cd-dictation-accuracy"]')) assert.match(pct, /^\d{1,3}%$/);
    // The learner closes what the practice brought up (a celebration of the XP) and the popup.
    await closeCovers(driver);
    await focusPage();
    await chord(Key.CONTROL, 't');
    await waitFor(async () => (await driver.findElements(byTestId('test-popup'))).length === 0, { ms: kMs, what: 'the popup to close' });

    // Shadow Practice plays the take just recorded, and compares it with the line.
    const [latest] = await call('pronunciation_list_attempts', { subtitleId: two.id, limit: 1 });
    assert.notEqual(latest.audio_path, planted);
    const src = await (await shown(driver, 'cd-shadow-audio')).getAttribute('src');
    assert.equal(decodeURIComponent(src.split('/').pop()), latest.audio_path);
    await click('cd-shadow-play');
    await waitFor(
      () => driver.executeScript(`const a = document.querySelector('[data-testid="cd-shadow-audio"]'); return a.played.length > 0 && a.played.end(0) > 0.2;`),
      { ms: kMs, what: 'the latest take to play' },
    );
    await click('cd-shadow-compare');
    await waitForText(driver, 'cd-shadow-result', /^(Pitch \d+%)?(Timing \d+%)?$|^No score for this take\.$/, kMs);
    await driver.executeScript('document.querySelector(\'[data-testid="cd-shadow"]\').scrollIntoView({ block: "start" });');
    await screenshot(run.app, 'cue-detail.png');
    await click('cd-back');
    // Closed, the detail gives the focus back to the line's "Details".
    await waitForFocus(driver, `sp-detail-${two.id}`);
  });

  test('words selected in the line take a highlight, a custom colour and text colours, show on the cue card and after reopening, and are cleared', async () => {
    await open('Long');
    await pause();
    const line = await lineOf('Long', 'A long line');
    await click(`sp-detail-${line.id}`);
    const row = async (id) => (await shown(driver, id)).getText();
    assert.match(await row('cd-hl-row'), /^Highlight selection[\s\S]*Custom color[\s\S]*Clear highlight$/);
    assert.match(await row('cd-tc-row'), /^Text color[\s\S]*Custom color[\s\S]*Clear text color$/);
    assert.equal(await (await shown(driver, 'cd-hl-fde047')).isEnabled(), false, 'a colour is offered with nothing selected');

    // The learner double-clicks a word of the line to select it.
    const selectWord = async (word) => {
      await closeCovers(driver);
      const el = await shown(driver, 'cd-line');
      const at = await driver.executeScript(
        `const el = arguments[0];
         const from = el.textContent.indexOf(arguments[1]);
         const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
         for (let n = walker.nextNode(), pos = 0; n; pos += n.textContent.length, n = walker.nextNode()) {
           if (from >= pos + n.textContent.length) continue;
           const r = document.createRange();
           r.setStart(n, from - pos);
           r.setEnd(n, from - pos + 1);
           const b = r.getBoundingClientRect();
           const e = el.getBoundingClientRect();
           return { x: Math.round(b.left + b.width / 2 - (e.left + e.width / 2)), y: Math.round(b.top + b.height / 2 - (e.top + e.height / 2)) };
         }
         return null;`,
        el,
        word,
      );
      assert.ok(at, `no ${word} in the line`);
      await driver.actions().move({ origin: el, x: at.x + 2, y: at.y }).doubleClick().perform();
      await waitForText(driver, 'cd-hl-selection', `“${word}”`);
    };
    const highlightsAre = (want, what) =>
      waitFor(async () => JSON.stringify(await storedHighlights('Long', 'A long line')) === JSON.stringify(want), { ms: kMs, what });
    const long = { exact: 'long', prefix: 'A ', suffix: ' line' };
    const lineWord = { exact: 'line', prefix: 'A long ', suffix: '' };

    await selectWord('long');
    await click('cd-hl-fde047');
    await highlightsAre([{ ...long, color: '#fde047' }], 'the yellow highlight stored');
    // A custom colour, picked as the colour chooser picks it, replaces it and is offered again.
    await setValue(driver, 'cd-hl-custom', '#ff8800');
    await highlightsAre([{ ...long, color: '#ff8800' }], 'the custom highlight stored');
    assert.equal(await localStorageItem(driver, 'sub-highlight-recent'), '["#ff8800"]');
    await shown(driver, 'cd-hl-ff8800');
    // The words stay selected for a text colour.
    await waitForText(driver, 'cd-hl-selection', '“long”');
    await click('cd-tc-dc2626');
    await highlightsAre([{ ...long, color: '#ff8800', textColor: '#dc2626' }], 'the text colour beside the highlight');
    await selectWord('line');
    await setValue(driver, 'cd-tc-custom', '#2244aa');
    await highlightsAre(
      [
        { ...long, color: '#ff8800', textColor: '#dc2626' },
        { ...lineWord, textColor: '#2244aa' },
      ],
      'the second word in its text colour',
    );
    await screenshot(run.app, 'cue-detail-highlights.png');

    // The cue card in the list draws both.
    await click('cd-back');
    const marks = () =>
      driver.executeScript(
        `return [...document.querySelectorAll('[data-testid="sp-cue-${line.id}"] mark')].map((m) => [m.textContent, getComputedStyle(m).backgroundColor, getComputedStyle(m).color]);`,
      );
    await waitFor(async () => (await marks()).length === 2, { ms: kMs, what: 'two marks on the cue card' });
    assert.deepEqual((await marks()).map(([t, bg, fg]) => [t, bg, fg]), [
      ['long', 'rgb(255, 136, 0)', 'rgb(220, 38, 38)'],
      ['line', 'rgba(0, 0, 0, 0)', 'rgb(34, 68, 170)'],
    ]);

    // After reopening the media the learner clears them again, one kind at a time.
    await open('Drill');
    await open('Long');
    await click(`sp-detail-${line.id}`);
    await waitFor(async () => (await driver.findElements(byTestId('cd-line'))).length === 1, { ms: kMs, what: 'the detail again' });
    await selectWord('long');
    await click('cd-hl-clear');
    await highlightsAre([{ ...long, textColor: '#dc2626' }, { ...lineWord, textColor: '#2244aa' }], 'the highlight cleared, the text colour kept');
    await selectWord('line');
    await click('cd-tc-clear');
    await highlightsAre([{ ...long, textColor: '#dc2626' }], 'the second word cleared');
    await selectWord('long');
    await click('cd-tc-clear');
    await highlightsAre([], 'no colour left');
    assert.equal((await driver.findElements(byTestId('cd-line'))).length, 1);
    assert.equal((await (await shown(driver, 'cd-line')).findElements(By.css('mark'))).length, 0);
    await click('cd-back');
  });

  test("a line's Speaker field names the media's speaker it is linked to, and saving the line as it is keeps the link", async () => {
    const ann = await call('create_speaker', { input: { name: 'Ann', role: '', hue: 30, imageBytes: null, description: '', tags: '[]' } });
    const entity = (await call('attach_speaker_to_media', { videoId: ids.Lesson, speakerId: ann.id })).id;
    const first = await lineOf('Lesson', 'Three');
    await call('set_subtitle_entity', { subtitleId: first.id, entityId: entity });
    await open('Lesson');
    await pause();
    await waitForText(driver, `sp-speaker-${first.id}`, 'Ann');
    await click(`sp-detail-${first.id}`);
    await waitFor(async () => (await (await shown(driver, 'cd-speaker')).getAttribute('value')) === 'Ann', { ms: kMs, what: 'the speaker by name' });
    await click('cd-save');
    await waitForText(driver, 'notice', /^Saved/);
    const saved = await lineOf('Lesson', 'Three');
    assert.deepEqual([saved.speaker, saved.entity_id], [entity, entity]);
    await click('cd-back');
  });

  test('closing the window ends the program with 0 and no sanitizer report', async () => {
    assert.equal(await run.app.close(), 0);
    const log = fs.readFileSync(path.join(run.app.artifacts, 'program.log'), 'utf8');
    assert.doesNotMatch(log, /ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:/);
  });
});
