// The speaker library and the study notes as a learner meets them: a speaker with a picture
// chosen through the page's file input, her speech analysis, deletion with Undo,
// merging, and notes written, saved against a concurrent save, linked, exported, imported and
// trashed.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key, until } from 'selenium-webdriver';

import { dialogAnswers } from './support/dialogs.mjs';
import { waitFor } from './support/launcher.mjs';
import { makeClip } from './support/media.mjs';
import { assertFits } from './support/overflow.mjs';
import { absent, byTestId, clickOn, invoke, screenshot, shown, waitForText } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 30000;

function ffmpeg(...args) {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { encoding: 'utf8', timeout: 60000 });
  if (r.status !== 0) throw new Error(`ffmpeg failed: ${r.stderr}`);
}

function probe(file) {
  const r = spawnSync(
    'ffprobe',
    ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name,width,height', '-of', 'json', file],
    { encoding: 'utf8' },
  );
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout).streams[0];
}

describe('speakers and notes', { timeout: 600000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-spk-'));
  const clip = path.join(dir, 'Interview.mp4');
  const picture = path.join(dir, 'ana.png');
  const answers = dialogAnswers(dir);
  let run;
  let driver;
  let videoId;

  const call = async (name, args = {}) => {
    const r = await invoke(driver, name, args);
    assert.ok(r.ok, `${name}: ${r.error}`);
    return r.value;
  };
  const speakers = () => call('list_speakers');
  const card = (name) => shown(driver, `speaker-card-${name}`);
  const within = async (el, id) => el.findElement(byTestId(id));
  const click = (id) => clickOn(driver, id);
  const go = async (nav) => {
    await click(`nav-${nav}`);
    await shown(driver, nav === 'notes' ? 'view-notes' : 'view-speaker');
  };
  const confirmTexts = async () => {
    const dialog = await shown(driver, 'confirm-dialog');
    return dialog.getText();
  };
  const confirm = async (label) => {
    const dialog = await shown(driver, 'confirm-dialog');
    await (await dialog.findElement(By.xpath(`.//button[text()='${label}']`))).click();
    await waitFor(() => absent(driver, 'confirm-dialog'), { ms: kMs, what: 'the confirmation to close' });
  };
  // The whole card (its actions included) of the note with this id, once it is in the page.
  const cardOf = async (id) => {
    const main = await driver.wait(until.elementLocated(By.css(`[data-note-card="${id}"]`)), kMs, `the card of note ${id}`);
    return main.findElement(By.xpath('..'));
  };
  const editorHtml = () => driver.executeScript("return document.querySelector('[data-note-editor]')?.innerHTML ?? null;");
  const focusEditorEnd = async () => {
    const ed = await shown(driver, 'note-editor');
    await ed.click();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    return ed;
  };

  before(async () => {
    makeClip(clip, { seconds: 2 });
    ffmpeg('-f', 'lavfi', '-i', 'testsrc=size=1024x512:rate=1', '-frames:v', '1', picture);
    run = await startSignedIn({ name: 'speakers-notes', env: answers.env });
    driver = run.app.driver;
    await call('open_video', { videoPath: clip, srtPath: null });
    const videos = await call('get_all_videos');
    videoId = videos.find((v) => v.title === 'Interview').id;
  });
  after(async () => {
    await run?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('a new speaker with role, tags added with Enter and a picture stored as a 256×128 JPEG', async () => {
    await go('speaker');
    await shown(driver, 'speaker-empty');
    await click('speaker-new');
    // The focus starts in Name: typing at once names the speaker.
    await shown(driver, 'speaker-name');
    await waitFor(async () => (await driver.executeScript('return document.activeElement?.dataset.testid;')) === 'speaker-name', { ms: kMs, what: 'the focus in Name' });
    await driver.actions().sendKeys('Ana').perform();
    await (await shown(driver, 'speaker-role')).sendKeys('Host');
    const tags = await shown(driver, 'speaker-tag-input');
    await tags.sendKeys('news', Key.ENTER, 'travel', Key.ENTER);
    // Under the driver the picture input takes its file as WebDriver hands files to inputs.
    await (await shown(driver, 'speaker-picture-input')).sendKeys(picture);
    await waitFor(async () => (await driver.findElements(By.css('[data-testid="speaker-form"] img[data-testid="speaker-avatar"]'))).length === 1, {
      ms: kMs,
      what: 'the picture preview',
    });
    await click('speaker-save');
    await card('Ana');
    const [ana] = await speakers();
    assert.equal(ana.role, 'Host');
    assert.deepEqual(JSON.parse(ana.tags), ['news', 'travel']);
    assert.ok(ana.image, 'the speaker has a picture');
    const stored = path.isAbsolute(ana.image) ? ana.image : path.join(run.app.env.XDG_DATA_HOME, 'com.vellumora.player', 'speaker_images', ana.image);
    assert.deepEqual(probe(stored), { codec_name: 'mjpeg', width: 256, height: 128 });

    await call('attach_speaker_to_media', { videoId, speakerId: ana.id });
    await call('create_speaker', { input: { name: 'Ben', role: 'Guest', hue: 30, imageBytes: null, description: '', tags: '[]' } });
    await go('notes');
    await go('speaker');
    const search = await shown(driver, 'speaker-search');
    await search.sendKeys('trav');
    await card('Ana');
    assert.ok(await absent(driver, 'speaker-card-Ben'));
    await screenshot(run.app, 'speakers.png');
    await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await card('Ben');

    // Her detail lists the item she speaks in, above her speech analysis.
    await clickOn(driver, await within(await card('Ana'), 'speaker-open'));
    await waitForText(driver, 'speaker-media', /Interview/);
    await shown(driver, 'speaker-analysis');
    await screenshot(run.app, 'speaker-analysis.png');
  });

  test('speech analysis: enabling it measures her lines, and as the learner her diversity reaches the dashboard', async () => {
    // Twelve lines of ten words that run through the same 25 words: 120 tokens, an MTLD of 40.
    const words = 'alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee'.split(' ');
    const ana = (await speakers()).find((s) => s.name === 'Ana');
    const entity = (await call('list_entities', { videoId })).find((e) => e.speaker_id === ana.id);
    for (let i = 0; i < 12; i++) {
      const text = `${Array.from({ length: 10 }, (_, k) => words[(i * 10 + k) % 25]).join(' ')}.`;
      await call('create_subtitle', { videoId, startTime: i * 0.1, endTime: i * 0.1 + 0.05, text, entityId: entity.id });
    }

    await click('analysis-enable');
    await waitForText(driver, 'analysis-summary', /^Analyzed 1 source · errors: 0 · \d+ms$/, kMs);
    // The table's rows, each as its cells' texts.
    const rows = () =>
      driver.executeScript(
        "return [...document.querySelectorAll('[data-testid=\"analysis-table\"] tr')].map((r) => [...r.cells].map((c) => c.textContent));",
      );
    const showsRows = async (want, what) => {
      let last = null;
      const matches = async () => {
        last = await rows();
        return last.length === want.length && last.every((r, i) => r.length === want[i].length && r.every((c, k) => want[i][k].test(c)));
      };
      await waitFor(matches, { ms: kMs, what }).catch((e) => {
        throw new Error(`${e.message}; the table shows ${JSON.stringify(last)}`);
      });
    };
    // A day as the interface language writes it ("Mar 2, 2027" in English).
    const date = /^[A-Z][a-z]{2} \d{1,2}, \d{4}$/;
    // One row, her source of today: 25 words over 120 tokens, reliable.
    await showsRows([[/^Date$/, /^TTR$/, /^Tokens$/, /^Reliable$/], [date, /^0\.21$/, /^120$/, /^Yes$/]], 'her source');
    const choose = async (id, value) => (await (await shown(driver, id)).findElement(By.css(`option[value="${value}"]`))).click();
    await choose('analysis-metric', 'mtld');
    await choose('analysis-period', 'week');
    // Her week, measured from the same text; periods carry no reliability.
    await showsRows([[/^Date$/, /^MTLD$/, /^Tokens$/, /^Reliable$/], [date, /^40\.00$/, /^120$/, /^–$/]], 'her week');
    await screenshot(run.app, 'speaker-analysis-run.png');

    await click('analysis-self');
    await waitFor(async () => (await shown(driver, 'analysis-self')).isSelected(), { ms: kMs, what: 'the self mark' });
    // One review today, so the dashboard shows its overview rather than its empty state.
    const { cardId } = await call('vocab_add_manual_card', {
      targetWord: 'echo', sentence: 'An echo came back.', userNote: '', deckId: null, cardTypeId: null, mediaFile: null, mediaKind: null,
    });
    await call('vocab_rate_card', { cardId, rating: 'Good' });
    await click('nav-dashboard');
    await waitForText(driver, 'dashboard-diversity', /^Vocabulary diversity \(MTLD\) 40$/, kMs);
    await go('speaker');
  });

  test('deleting Ana asks, hides her at once, and Undo within 5 s keeps her', async () => {
    await clickOn(driver, await within(await card('Ana'), 'speaker-delete'));
    const text = await confirmTexts();
    assert.match(text, /Delete Ana\?/);
    assert.match(text, /Attached to 1 media item\./);
    assert.match(text, /You’ll have 5 seconds to undo\./);
    await confirm('Delete');
    assert.ok(await absent(driver, 'speaker-card-Ana'));
    await click('speaker-undo');
    await card('Ana');
    await driver.sleep(6000);
    assert.ok((await speakers()).some((s) => s.name === 'Ana'));
  });

  test('merging Ana into Ben moves her media; a target deleted meanwhile is refused in place', async () => {
    await clickOn(driver, await within(await card('Ana'), 'speaker-merge'));
    const dialog = await shown(driver, 'speaker-merge-dialog');
    const ben = (await speakers()).find((s) => s.name === 'Ben');
    await (await dialog.findElement(By.css(`option[value="${ben.id}"]`))).click();
    await click('speaker-merge-go');
    const text = await confirmTexts();
    assert.match(text, /Merge “Ana” into “Ben”\?/);
    assert.match(text, /1 media item and all language data will move to the target, and this speaker will be deleted\./);
    await confirm('Merge');
    await waitFor(() => absent(driver, 'speaker-card-Ana'), { ms: kMs, what: 'Ana to go' });
    const media = await call('get_speaker_media', { speakerId: ben.id });
    assert.deepEqual(media.map((m) => m.video_id), [videoId]);

    await call('create_speaker', { input: { name: 'Cleo', role: '', hue: 90, imageBytes: null, description: '', tags: '[]' } });
    await go('notes');
    await go('speaker');
    await clickOn(driver, await within(await card('Cleo'), 'speaker-merge'));
    await shown(driver, 'speaker-merge-dialog');
    await call('delete_speaker', { id: ben.id });
    await click('speaker-merge-go');
    await confirm('Merge');
    await waitForText(driver, 'speaker-merge-error', '“Ben” no longer exists, so nothing was merged.');
    assert.ok((await speakers()).some((s) => s.name === 'Cleo'));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });

  test('a blank note saves 800 ms after typing and merges a save made elsewhere', async () => {
    await go('notes');
    await shown(driver, 'notes-empty');
    await click('notes-blank');
    assert.equal(await (await shown(driver, 'note-title')).getAttribute('value'), 'Untitled note');
    // The new note's title has the focus, so it can be named at once.
    await waitFor(async () => (await driver.executeScript('return document.activeElement?.dataset.testid;')) === 'note-title', { ms: kMs, what: 'the focus in the title' });
    await shown(driver, 'note-card-Untitled note');
    await focusEditorEnd();
    await driver.actions().sendKeys('first line').perform();
    await waitForText(driver, 'note-save-status', 'Unsaved');
    await waitForText(driver, 'note-save-status', 'Saved');
    const [row] = await call('notes_list', { query: null });
    let note = await call('note_get', { id: row.id });
    assert.equal(note.body, '<p>first line</p>');
    await screenshot(run.app, 'notes.png');

    // Unsaved local text against a body saved through the bridge at the current revision.
    await driver.actions().sendKeys(' mine').perform();
    await waitForText(driver, 'note-save-status', 'Unsaved');
    const other = await call('note_save', { id: row.id, body: '<p>from elsewhere</p>', baseRev: note.rev });
    assert.equal(other.kind, 'saved');
    await waitForText(driver, 'note-save-status', 'Saved');
    note = await call('note_get', { id: row.id });
    assert.equal(
      note.body,
      '<p>first line mine</p><hr><p><em>Changes made elsewhere while you were typing</em></p><p>from elsewhere</p>',
    );
    assert.match(await editorHtml(), /first line mine<\/p><hr[^>]*><p><em>Changes made elsewhere while you were typing<\/em><\/p><p>from elsewhere<\/p>/);
    await screenshot(run.app, 'note-editor.png');
  });

  test('links: only web and e-mail addresses, kept on reopening and opened through the back end', async () => {
    await focusEditorEnd();
    await click('tool-link');
    const input = await shown(driver, 'note-link-input');
    await input.sendKeys('ftp://x', Key.ENTER);
    await waitForText(driver, 'note-link-error', 'Only web and email links can be added.');
    await input.sendKeys(...Array(7).fill(Key.BACK_SPACE), 'https://example.com', Key.ENTER);
    await waitFor(async () => /href="https:\/\/example.com"/.test(await editorHtml()), { ms: kMs, what: 'the link' });
    await waitForText(driver, 'note-save-status', 'Saved');
    await click('note-close');
    await clickOn(driver, await driver.findElement(By.css('[data-testid="note-card-Untitled note"] .note-card-main')));
    await waitFor(async () => /href="https:\/\/example.com"/.test((await editorHtml()) ?? ''), { ms: kMs, what: 'the link after reopening' });
    await (await driver.findElement(By.css('[data-note-editor] a[href="https://example.com"]'))).click();
    const log = path.join(run.app.env.XDG_DATA_HOME, 'com.vellumora.player', 'logs', 'vellumora.log');
    await waitFor(() => /\[automation\]\[[A-Z]+\] open https:\/\/example\.com/.test(fs.readFileSync(log, 'utf8')), {
      ms: kMs,
      what: 'the link to be opened',
    });
  });

  test('the editor: shortcuts in tooltips that work, icons of one size, a visible focus ring', async () => {
    for (const [id, key, tag] of [['tool-bold', 'b', 'strong'], ['tool-italic', 'i', 'em'], ['tool-underline', 'u', 'u']]) {
      assert.match(await (await shown(driver, id)).getAttribute('title'), new RegExp(`\\(Ctrl\\+${key.toUpperCase()}\\)`));
      await focusEditorEnd();
      await driver.actions().sendKeys(Key.ENTER).keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).sendKeys(`${tag}text`).perform();
      await waitFor(async () => new RegExp(`<${tag}>${tag}text</${tag}>`).test(await editorHtml()), { ms: kMs, what: `Ctrl+${key}` });
      await driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
    }
    const sizes = await driver.executeScript(
      "return [...document.querySelectorAll('.note-toolbar svg')].map((s) => { const r = s.getBoundingClientRect(); return r.width + 'x' + r.height; });",
    );
    assert.ok(sizes.length >= 12);
    assert.deepEqual([...new Set(sizes)], ['20x20']);
    await (await shown(driver, 'notes-search')).click();
    for (let i = 0; i < 6; i++) {
      await driver.actions().sendKeys(Key.TAB).perform();
      assert.equal(await driver.executeScript('return document.activeElement.matches(":focus-visible")'), true);
    }
  });

  test('export writes the study-note file and importing files makes notes, refusing what is not valid', async () => {
    const out = path.join(dir, 'exported.json');
    await waitForText(driver, 'note-save-status', 'Saved');
    answers.push(out);
    await click('tool-export');
    await waitFor(() => fs.existsSync(out), { ms: kMs, what: 'the exported file' });
    const text = fs.readFileSync(out, 'utf8');
    const doc = JSON.parse(text);
    assert.equal(text, JSON.stringify(doc, null, 2));
    assert.equal(doc.schema_version, 1);
    assert.equal(doc.note.title, 'Untitled note');
    assert.match(doc.note.study_note, /from elsewhere/);

    fs.writeFileSync(out, JSON.stringify({ ...doc, note: { title: 'Round trip', study_note: doc.note.study_note } }, null, 2));
    answers.push(out);
    await click('notes-import');
    await shown(driver, 'note-card-Round trip');
    const trip = (await call('notes_list', { query: null })).find((n) => n.title === 'Round trip');
    assert.equal((await call('note_get', { id: trip.id })).body, doc.note.study_note);

    const md = path.join(dir, 'Shopping.md');
    fs.writeFileSync(md, '- [ ] buy milk\n\n**bold**\n\n<script>x</script>\n\n[a](javascript:x)\n');
    answers.push(md);
    await click('notes-import');
    await shown(driver, 'note-card-Shopping');
    const shop = (await call('notes_list', { query: null })).find((n) => n.title === 'Shopping');
    const body = (await call('note_get', { id: shop.id })).body;
    assert.match(body, /<li data-type="taskItem" data-checked="false"><p>buy milk<\/p><\/li>/);
    assert.match(body, /<strong>bold<\/strong>/);
    assert.doesNotMatch(body, /script|<a|javascript/);
    assert.match(body, /<p>a<\/p>/);

    const empty = path.join(dir, 'empty.json');
    fs.writeFileSync(empty, JSON.stringify({ schema_version: 1, note: { title: 'x', study_note: '' } }));
    answers.push(empty);
    await click('notes-import');
    await waitForText(driver, 'notes-error', /Not a valid study-note file\./);
  });

  test('the Trash: focus moves on, a media note falls back to standalone, deleting asks first', async () => {
    await click('note-close');
    await click('notes-layout-list');
    let order = [];
    await waitFor(async () => {
      order = await driver.executeScript("return [...document.querySelectorAll('[data-note-card]')].map((e) => e.dataset.noteCard);");
      return order.length >= 3;
    }, { ms: kMs, what: 'the note cards' });
    await clickOn(driver, await (await cardOf(order[0])).findElement(byTestId('note-trash')));
    await waitFor(async () => (await driver.executeScript('return document.activeElement?.dataset?.noteCard ?? null')) === order[1], {
      ms: kMs,
      what: 'the focus to move to the neighbouring card',
    });

    // A media note trashed, then its item gets a new note: restoring makes it standalone.
    const mediaNote = await call('note_create_for_video', { videoId });
    await call('note_save', { id: mediaNote.id, body: '<p>clip notes</p>', baseRev: mediaNote.rev });
    await call('note_trash', { id: mediaNote.id });
    await call('note_create_for_video', { videoId });
    await click('notes-section-trash');
    await waitForText(driver, 'notes-trash-hint', 'Notes in the Trash are deleted after 30 days.');
    await screenshot(run.app, 'trash.png');
    const trashed = await call('notes_trash_list');
    const media = trashed.find((n) => n.id === mediaNote.id);
    const mediaCard = await cardOf(media.id);
    await clickOn(driver, await mediaCard.findElement(byTestId('note-restore')));
    await waitForText(driver, 'notes-info', 'Restored as a standalone note — its video was deleted or has a new note');

    const [left] = await call('notes_trash_list');
    const leftCard = await cardOf(left.id);
    await clickOn(driver, await leftCard.findElement(byTestId('note-delete-forever')));
    let text = await confirmTexts();
    assert.match(text, /Delete this note forever\?/);
    assert.match(text, /This can't be undone\./);
    await driver.actions().sendKeys(Key.TAB).perform();
    assert.equal(await driver.executeScript('return document.activeElement.matches(":focus-visible")'), true);
    await confirm('Cancel');

    await click('notes-empty-trash');
    text = await confirmTexts();
    assert.match(text, /Empty the Trash\?/);
    assert.match(text, /Every note in the Trash is deleted permanently\./);
    await confirm('Empty trash');
    await shown(driver, 'notes-empty');
    assert.deepEqual(await call('notes_trash_list'), []);
  });

  test('a long title ends in an ellipsis inside its card, in the grid, in the list and beside the open note', async () => {
    const long = 'Il congiuntivo nelle conversazioni di tutti i giorni: quando serve davvero, perché torna sempre e come riconoscerlo';
    const note = await call('note_create_standalone', { title: long });
    await call('note_save', { id: note.id, body: '<p>Dubito che</p>', baseRev: note.rev });
    await call('note_create_standalone', { title: 'Short' });
    // The list is read when the view is shown.
    await go('speaker');
    await go('notes');
    const inCard = async (what) => {
      const [title, box] = await driver.executeScript(
        `const card = document.querySelector('[data-note-card="${note.id}"]').parentElement;
         return [card.querySelector('.note-card-title').getBoundingClientRect(), card.getBoundingClientRect()].map((r) => [r.left, r.right]);`,
      );
      assert.ok(title[0] >= box[0] && title[1] <= box[1], `${what}: the title at ${title} inside its card at ${box}`);
      // The card as a whole; the other cards' previews end where their two lines do, by design.
      await assertFits(driver, what, { within: `[data-testid="note-card-${long}"]` });
    };
    for (const layout of ['grid', 'list']) {
      await click(`notes-layout-${layout}`);
      await shown(driver, `note-card-${long}`);
      await inCard(`the notes ${layout}`);
      await clickOn(driver, await (await cardOf(note.id)).findElement(By.css('.note-card-main')));
      await waitFor(async () => (await (await shown(driver, 'note-title')).getAttribute('value')) === long, { ms: kMs, what: 'the long note open' });
      await inCard(`the notes ${layout} beside the open note`);
      await click('note-close');
    }
    await screenshot(run.app, 'notes-long-title.png');
  });

  test('2,000 notes scroll with a bounded number of cards in the page', async () => {
    const made = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      (async () => {
        for (let i = 0; i < 2000; i += 50) {
          await Promise.all(Array.from({ length: 50 }, (_, k) => window.__VELLUMORA__.invoke('note_create_standalone', { title: 'Bulk ' + (i + k) })));
        }
      })().then(() => done(true), (e) => done(String(e)));`);
    assert.equal(made, true);
    // The list loads when the view is shown.
    await go('speaker');
    await go('notes');
    await waitFor(
      async () => (await driver.executeScript("return parseFloat(document.querySelector('.notes-list-inner')?.style.height ?? '0');")) > 90000,
      { ms: kMs, what: 'the 2,000 notes in the list' },
    );
    const list = await shown(driver, 'notes-list');
    for (const top of [0, 40000, 120000]) {
      await driver.executeScript('arguments[0].scrollTop = arguments[1];', list, top);
      await driver.sleep(200);
      const cards = await driver.executeScript("return document.querySelectorAll('[data-note-card]').length;");
      assert.ok(cards > 0 && cards <= 60, `${cards} cards in the page`);
    }
  });
});
