// Card study as a learner meets it: the empty screen's next steps, a card added through the form,
// a session with a card rated Again that comes back after its one-minute step, the end of the
// session, the browser's search, and a rating that fails because the card went away.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { dialogAnswers } from './support/dialogs.mjs';
import { waitFor } from './support/launcher.mjs';
import { absent, clickOn, invoke, screenshot, shown, waitForFocus, waitForText } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 30000;

describe('card study', { timeout: 280000 }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-study-'));
  const answers = dialogAnswers(dir);
  let run;
  let driver;

  const call = async (name, args = {}) => {
    const r = await invoke(driver, name, args);
    assert.ok(r.ok, `${name}: ${r.error}`);
    return r.value;
  };
  const click = (id) => clickOn(driver, id);
  const text = async (id) => (await shown(driver, id)).getText();
  const press = (key) => driver.actions().sendKeys(key).perform();
  const addCard = (targetWord, sentence) =>
    call('vocab_add_manual_card', { targetWord, sentence, userNote: '', deckId: null, cardTypeId: null, mediaFile: null, mediaKind: null });
  // Leaving the view and coming back reads today's numbers afresh.
  const openStudy = async () => {
    await click('nav-player');
    await click('nav-card-study');
    await shown(driver, 'study-idle');
  };
  const frontWord = async () => {
    const card = await shown(driver, 'study-card');
    await waitFor(async () => (await card.getAttribute('data-side')) === 'front', { ms: kMs, what: 'the card on its front' });
    return text('study-word');
  };
  const side = async () => (await shown(driver, 'study-card')).getAttribute('data-side');

  before(async () => {
    run = await startSignedIn({ name: 'study', env: answers.env });
    driver = run.app.driver;
  });
  after(async () => {
    await run?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  test('without practice the dashboard says so and leads to card study', async () => {
    await click('nav-dashboard');
    await waitForText(driver, 'dashboard-empty', /No practice activity yet — start a session to see your progress here\./);
    await click('dashboard-go-study');
    await shown(driver, 'view-card-study');
  });

  test('without cards the study screen offers a new card and the library', async () => {
    await click('nav-card-study');
    await shown(driver, 'study-empty');
    await shown(driver, 'study-open-library');
    await click('study-new-card');
    // An empty word is refused in place; nothing is stored.
    await click('new-card-save');
    await waitForText(driver, 'new-card-error', 'Write the word first.');
    assert.deepEqual(await call('vocab_list_all_cards'), []);
    await (await shown(driver, 'new-card-word')).sendKeys('running');
    await (await shown(driver, 'new-card-sentence')).sendKeys('She was running late.');
    await click('new-card-save');
    await waitFor(() => absent(driver, 'new-card-form'), { ms: kMs, what: 'the form to close' });
    await waitForText(driver, 'study-total', '1');
    const [card] = await call('vocab_list_all_cards');
    assert.equal(card.targetWord, 'running');
    assert.equal(card.sentence, 'She was running late.');
  });

  test('a session: reveal shows the intervals, Easy ends a card, Again brings it back after its step', async () => {
    await addCard('ephemeral', 'Fame is ephemeral.');
    await openStudy();
    await waitForText(driver, 'study-pending', '2');
    await click('study-start');

    const first = await frontWord();
    assert.ok(['running', 'ephemeral'].includes(first), first);
    await screenshot(run.app, 'study-front.png');
    await press(Key.SPACE);
    await waitFor(async () => (await side()) === 'back', { ms: kMs, what: 'the back' });
    // Show answer went with the front: the learner goes on from the ratings' group, where the
    // next Space or Enter presses no rating.
    await waitForFocus(driver, 'study-ratings');
    for (const [rating, label] of [['Again', '1m'], ['Hard', '1m'], ['Good', '10m'], ['Easy', '7d']]) {
      await waitForText(driver, `study-interval-${rating}`, label);
    }
    // The written answer needs a language model; its failure is told in place (with no model
    // set up, where to set one up) and the rating keys still work. A model server of another
    // program on the default port can answer here, so the cause is not pinned down.
    await waitForText(driver, 'study-answer', /^No answer could be made for this card\. \S/);
    await screenshot(run.app, 'study-back.png');
    await press('4');

    const second = await frontWord();
    assert.notEqual(second, first);
    // A typed answer in another form of the word is told apart from a wrong one.
    const typed = await shown(driver, 'study-typed');
    await typed.sendKeys(`${second}s`, Key.ENTER);
    await waitForText(driver, 'study-verdict', 'Right word, wrong form.');
    await press('1');
    await shown(driver, 'study-waiting');
    // The card waits out its one-minute step, then comes back on its front.
    await waitFor(async () => !(await absent(driver, 'study-card')), { ms: 75000, what: 'the card to come back' });
    assert.equal(await frontWord(), second);
    await press(Key.ENTER);
    await waitFor(async () => (await side()) === 'back', { ms: kMs, what: 'the back' });
    await press('4');

    await waitForText(driver, 'study-complete', /Session Complete!/);
    assert.match(await text('study-complete'), /3 cards studied: 1 Again, 0 Hard, 0 Good, 2 Easy/);
    await click('study-done');
    await waitForText(driver, 'study-pending', '0');
    assert.deepEqual(await call('study_queue_counts'), [0, 2]);
  });

  test('Browse: search, suspending moves the counts, the page size is kept, bulk delete asks first, export', async () => {
    await click('vstudy-tab-browse');
    await shown(driver, 'browse-row-running');
    // Each card shows its stored learning state: the card rated Again and then Easy as well.
    const stored = await call('vocab_list_all_cards');
    for (const c of stored) assert.match(await text(`browse-row-${c.targetWord}`), new RegExp(c.suspendedAt != null ? 'Suspended' : c.learningState));
    assert.equal(stored.filter((c) => c.learningState !== 'New').length, 2);
    const running = stored.find((c) => c.targetWord === 'running').learningState.toLowerCase();
    const inState = (state) => String(stored.filter((c) => c.learningState.toLowerCase() === state).length);
    await waitForText(driver, `browse-count-${running}`, inState(running));
    const search = await shown(driver, 'browse-search');
    await search.sendKeys('run');
    await waitFor(() => absent(driver, 'browse-row-ephemeral'), { ms: kMs, what: 'the search to narrow the list' });
    await click('browse-suspend-running');
    await waitForText(driver, 'browse-count-suspended', '1');
    await waitForText(driver, `browse-count-${running}`, '0');
    const [suspended] = await call('vocab_list_all_cards').then((l) => l.filter((c) => c.targetWord === 'running'));
    assert.notEqual(suspended.suspendedAt, null);
    await click('browse-suspend-running');
    await waitForText(driver, `browse-count-${running}`, '1');
    await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await shown(driver, 'browse-row-ephemeral');
    await screenshot(run.app, 'browse.png');

    // The page size is stored and read back when the view opens again; a stored size that is
    // not offered reads as 20.
    await (await shown(driver, 'browse-page-size')).sendKeys('50');
    assert.equal(await driver.executeScript("return localStorage.getItem('browse.pageSize');"), '50');
    await openStudy();
    await click('vstudy-tab-browse');
    assert.equal(await (await shown(driver, 'browse-page-size')).getAttribute('value'), '50');
    await driver.executeScript("localStorage.setItem('browse.pageSize', '7');");
    await openStudy();
    await click('vstudy-tab-browse');
    assert.equal(await (await shown(driver, 'browse-page-size')).getAttribute('value'), '20');

    // Export writes the shown word cards through the save dialog.
    const target = path.join(dir, 'cards.tsv');
    answers.push(target);
    await click('browse-export');
    await waitForText(driver, 'notice', /2 cards exported/);
    const lines = fs.readFileSync(target, 'utf8').split('\n').filter(Boolean);
    assert.deepEqual(lines.slice(0, 4), ['#separator:tab', '#html:true', '#deck column:5', '#tags column:6']);
    assert.equal(lines.length, 6);
    assert.deepEqual(lines.slice(4).map((l) => l.split('\t')[0]).sort(), ['ephemeral', 'running']);

    // Deleting every card of the page asks first; cancelling keeps them.
    await click('browse-select-page');
    await waitForText(driver, 'browse-selected', '2 selected');
    await click('browse-bulk-delete');
    const dialog = await shown(driver, 'confirm-dialog');
    assert.match(await dialog.getText(), /Delete 2 cards\?/);
    await (await dialog.findElement(By.xpath(".//button[text()='Cancel']"))).click();
    await waitFor(() => absent(driver, 'confirm-dialog'), { ms: kMs, what: 'the confirmation to close' });
    assert.equal((await call('vocab_list_all_cards')).length, 2);
    await click('vstudy-tab-study');
  });

  test('the dashboard shows the session for each range and keeps its header in place', async () => {
    await click('nav-dashboard');
    await waitForText(driver, 'dashboard-vocab-value', '3');
    const head = await shown(driver, 'dashboard-head');
    const before = await head.getRect();
    for (const days of [90, 365, 30]) {
      await click(`dashboard-range-${days}`);
      const expected = await call('dashboard_get_data', { rangeDays: days });
      await waitForText(driver, 'dashboard-vocab-value', String(expected.vocabReviewCount));
      assert.deepEqual(await head.getRect(), before);
    }
    const days = await driver.findElements(By.css('[data-testid="dashboard-heatmap"] rect'));
    assert.equal(days.length, 30);
    await screenshot(run.app, 'dashboard.png');
  });

  test('a rating that cannot be saved says why and keeps the card', async () => {
    const { cardId } = await addCard('doomed', 'This card goes away.');
    await openStudy();
    await waitForText(driver, 'study-pending', '1');
    await click('study-start');
    assert.equal(await frontWord(), 'doomed');
    await press(Key.SPACE);
    await waitFor(async () => (await side()) === 'back', { ms: kMs, what: 'the back' });
    await call('vocab_delete_card', { cardId });
    await press('3');
    await waitForText(driver, 'study-save-error', /^Saving the rating failed: \S/);
    const card = await shown(driver, 'study-card');
    assert.equal(await card.getAttribute('data-card-id'), cardId);
    assert.equal(await side(), 'back');
    await click('study-end');
    await shown(driver, 'study-idle');
    assert.equal((await driver.findElements(By.css('[data-testid="study-card"]'))).length, 0);
  });
});
