// The settings window's stored data in the real program: the model manager downloading from a
// fake model hub (progress, a silent stop, a transcription model refused by its digest, delete
// after its question, use), the learner profile's topics, the chat history's auto-delete, the
// videos indexed for the AI chat (with and without a text-embedding model), and a backup restored
// after its question (last: restored data need a restart).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { dialogAnswers, dialogRequests } from './support/dialogs.mjs';
import { artifactsDir, programPath, waitFor } from './support/launcher.mjs';
import { startModelHub } from './support/model-hub.mjs';
import { absent, invoke, screenshot, shown, waitForText, watchAppearing } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';
import { addTinyEmbeddingModel } from './support/whisper.mjs';

const kMs = 60000;

describe('settings data', { timeout: 600000 }, () => {
  let hub;
  let answers;
  let run;
  let driver;
  const press = async (...keys) => driver.actions().sendKeys(...keys).perform();
  const text = async (id) => (await shown(driver, id, kMs)).getText();
  // Buttons below the section's fold are brought into view first; the driver will not press
  // them there.
  const click = async (id) => {
    const el = await shown(driver, id, kMs);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" }); arguments[0].click();', el);
  };
  const open = async (id) => {
    await click(`settings-nav-${id}`);
    return shown(driver, `settings-section-${id}`, kMs);
  };
  const confirm = async (title, label) => {
    const dialog = await shown(driver, 'confirm-dialog', kMs);
    assert.equal(await (await dialog.findElement({ css: 'h2' })).getText(), title);
    const buttons = await dialog.findElements({ css: '.dialog-buttons button' });
    for (const b of buttons) {
      if ((await b.getText()) === label) return b.click();
    }
    throw new Error(`no button ${label}`);
  };

  before(async () => {
    const dir = artifactsDir('settings-data');
    answers = dialogAnswers(dir);
    hub = await startModelHub({ slow: ['ggml-small.en.bin'], bytes: 2 * 1024 * 1024 });
    run = await startSignedIn({
      name: 'settings-data',
      env: {
        VELLUMORA_MODEL_HUB_URL: hub.url,
        // The hub's stand-in files are far smaller than the catalogue's sizes: no size bounds.
        VELLUMORA_CATALOGUE_MEGABYTE: '0',
        ...answers.env,
        // The local model server is the tests' stand-in, answering every chat with an estimate.
        LLAMA_SERVER_BIN: path.join(path.dirname(programPath()), 'tests', 'fake-llama', 'llama-server'),
        FAKE_LLAMA_REPLY: '{"level":"B2+","rationale":"Understands most of what they hear."}',
      },
    });
    driver = run.app.driver;
    await (await shown(driver, 'nav-settings')).click();
  });
  after(async () => {
    await run?.stop();
    await hub?.stop();
  });

  test('model manager: progress and a silent stop, delete after its question, use', async () => {
    await open('ai');
    await click('settings-ai-tab-models');
    await waitForText(driver, 'model-summary-count', 'Nothing downloaded', kMs);
    const engines = (await invoke(driver, 'model_setup_status')).value;
    for (const e of engines.filter((x) => !x.has_binary)) {
      assert.match(await text(`model-engine-${e.engine}`), /Engine missing: .+ is not installed on this machine\. See “Local language models” in the README/);
    }

    await click('model-download-small.en');
    await waitFor(async () => /Downloading \d+%/.test(await text('model-row-small.en')), { ms: kMs, what: 'the progress' });
    const ring = await driver.executeScript(
      'return !!document.querySelector(\'[data-testid="model-row-small.en"] .progress-ring\');',
    );
    assert.equal(ring, true);
    await screenshot(run.app, 'settings-ai-models-downloading.png');
    await click('model-stop-small.en');
    await shown(driver, 'model-download-small.en', kMs);
    assert.equal(
      await driver.executeScript('return document.querySelector(\'[data-testid="model-row-small.en"] .error\');'),
      null,
      'a stopped download says nothing',
    );

    // A transcription model is checked against its publisher's digest: the hub's stand-in bytes
    // are refused, the row says why and nothing of the file stays.
    await click('model-download-tiny.en');
    await waitFor(
      async () =>
        /Checksum mismatch \(expected c78c86eb1a8faa21b369bcd33207cc90d64ae9df, got [0-9a-f]{40}\)/.test(await text('model-row-tiny.en')),
      { ms: kMs, what: 'the refused download' },
    );
    const models = path.join(run.app.env.XDG_DATA_HOME, 'com.vellumora.player', 'models');
    assert.deepEqual(fs.readdirSync(models).filter((f) => f.startsWith('ggml-tiny.en')), []);

    // The models are placed as the publisher's files would be; the list is read again when the
    // tab opens. The only transcription model here is the one in use.
    const place = async (file) => {
      fs.writeFileSync(path.join(models, file), Buffer.alloc(1024, 7));
      await click('settings-ai-tab-choose');
      await click('settings-ai-tab-models');
    };
    await place('ggml-tiny.en.bin');
    await waitFor(async () => /In use/.test(await text('model-row-tiny.en')), { ms: kMs, what: 'tiny.en in use' });
    await waitForText(driver, 'model-summary-count', '1 model downloaded · 75 MB on disk', kMs);
    // What is not here now waits behind "More models".
    assert.equal(await absent(driver, 'model-row-base.en'), true);
    assert.match(await text('model-more-whisper'), /^More models \(\d+\)$/);
    await place('ggml-base.en.bin');
    await shown(driver, 'model-use-tiny.en', kMs);
    await waitForText(driver, 'model-summary-count', '2 models downloaded · 217 MB on disk', kMs);
    assert.match(await text('model-row-tiny.en'), /Downloaded/);
    await screenshot(run.app, 'settings-ai-models.png');

    await click('model-use-tiny.en');
    await waitFor(async () => /In use/.test(await text('model-row-tiny.en')), { ms: kMs, what: 'tiny.en chosen' });
    await click('model-delete-base.en');
    await confirm('Delete “Whisper Base”?', 'Delete');
    await waitForText(driver, 'model-summary-count', '1 model downloaded · 75 MB on disk', kMs);
    const after = (await invoke(driver, 'model_setup_status')).value.find((e) => e.engine === 'whisper').models;
    assert.deepEqual(after.filter((m) => m.downloaded).map((m) => m.id), ['tiny.en']);
  });

  test('learner profile: topics become chips once each, stored in learner_profile', async () => {
    await open('profile');
    const input = await shown(driver, 'settings-profile-topics', kMs);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" }); arguments[0].focus();', input);
    const saved = await watchAppearing(driver, 'settings-profile-saved');
    await press('travel, Music, travel', Key.ENTER);
    await saved(kMs);
    const chips = async () =>
      driver.executeScript('return [...document.querySelectorAll(\'[data-testid="settings-profile-chips"] .chip\')].map((c) => c.textContent);');
    assert.deepEqual(await chips(), ['travel', 'Music']);
    const stored = async () => JSON.parse((await invoke(driver, 'setting_get', { key: 'learner_profile' })).value ?? '{}');
    await waitFor(async () => JSON.stringify((await stored()).topics) === '["travel","Music"]', { ms: kMs, what: 'the stored topics' });
    await press('music', Key.ENTER);
    await driver.sleep(300);
    assert.deepEqual(await chips(), ['travel', 'Music']);
    assert.deepEqual((await stored()).topics, ['travel', 'Music']);
    await screenshot(run.app, 'settings-profile-topics.png');
  });

  test('learner profile: Re-assess asks the local model and shows its estimate', async () => {
    const fetched = await invoke(driver, 'download_model', { id: 'qwen35-4b-q4' });
    assert.ok(fetched.ok, fetched.error);
    const llm = (await invoke(driver, 'model_setup_status')).value.find((e) => e.engine === 'llm');
    const model = llm.models.find((m) => m.id === 'qwen35-4b-q4');
    assert.equal(model.downloaded, true);
    // The only chat model here is in use already; otherwise it is chosen with "Use" on its row.
    await open('ai');
    await click('settings-ai-tab-models');
    await waitFor(async () => /In use|Use/.test(await text('model-row-qwen35-4b-q4')), { ms: kMs, what: 'the chat model row' });
    if (!(await absent(driver, 'model-use-qwen35-4b-q4'))) await click('model-use-qwen35-4b-q4');
    await waitFor(async () => /In use/.test(await text('model-row-qwen35-4b-q4')), { ms: kMs, what: 'the chat model in use' });

    await open('profile');
    await click('settings-profile-reassess');
    await waitForText(driver, 'settings-profile-assessment', 'Estimated level: B2+', kMs);
    const history = JSON.parse((await invoke(driver, 'setting_get', { key: 'learner_level_history' })).value);
    assert.equal(history.at(-1).level, 'B2+');
  });

  test('data: auto-deleting old conversations asks first and keeps the pinned and recent ones', async () => {
    const day = 86400000;
    const now = Date.now();
    for (const [id, updatedAt, pinned] of [['old', now - 10 * day, false], ['old-pinned', now - 10 * day, true], ['recent', now, false]]) {
      const saved = await invoke(driver, 'convo_upsert', {
        id,
        title: id,
        createdAt: updatedAt,
        updatedAt,
        pinned,
        messages: [[`${id}-1`, 'user', 'hello', updatedAt, null, null]],
      });
      assert.ok(saved.ok, saved.error);
    }
    await open('data');
    const select = await shown(driver, 'settings-retention-select', kMs);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', select);
    await (await select.findElement({ css: 'option[value="7"]' })).click();
    await confirm('Delete 1 old conversation?', 'Turn on and delete');
    await waitForText(driver, 'settings-retention-status', 'Deleted 1 old conversation.', kMs);
    const left = (await invoke(driver, 'convo_list_page', { limit: 10 })).value.map((c) => c.id);
    assert.deepEqual(left, ['old-pinned', 'recent']);
    // The choice is the stored one when the section opens again.
    await open('profile');
    await open('data');
    await waitFor(async () => (await (await shown(driver, 'settings-retention-select', kMs)).getAttribute('value')) === '7', {
      ms: kMs,
      what: 'the stored retention',
    });
  });

  test('data: "Index them" says what is missing without a text-embedding model, and indexes the video with one', async () => {
    const sample = await invoke(driver, 'import_sample', {});
    assert.ok(sample.ok, sample.error);
    await open('profile');
    await open('data');
    await waitForText(driver, 'settings-indexing-status', 'The AI chat cannot search 1 of your videos yet.', kMs);
    await click('settings-indexing-run');
    await waitForText(
      driver,
      'settings-indexing-failed',
      '1 video could not be indexed.No text-embedding model is installed: download “Multilingual embeddings (e5-small)” in Settings → AI → AI Models.',
      kMs,
    );
    await screenshot(run.app, 'settings-indexing-no-model.png');

    // The learner gets the model and indexes again, without starting the program again.
    addTinyEmbeddingModel(run.app);
    await click('settings-indexing-run');
    await waitForText(driver, 'settings-indexing-status', 'Every video with subtitles is indexed.', kMs);
    assert.ok(await absent(driver, 'settings-indexing-failed'));
    const indexed = await invoke(driver, 'memory_get_indexed_video_ids', {});
    assert.deepEqual(indexed.value, [sample.value.videoId]);
  });

  test('data: a backup, then restored after its question', async () => {
    await open('data');
    const zip = path.join(path.dirname(answers.file), 'e2e-backup.zip');
    answers.push(zip);
    await click('settings-backup');
    await waitFor(async () => /^Backup created — (1 entry|([02-9]|\d\d+) entries), [\d.]+ (B|KB|MB|GB)$/.test(await text('settings-data-status')), {
      ms: kMs,
      what: 'the backup report',
    });
    assert.ok(fs.existsSync(zip), zip);
    assert.deepEqual(dialogRequests(run.app).at(-1), { kind: 'save', title: 'Save Backup', answer: dialogRequests(run.app).at(-1).answer });
    await screenshot(run.app, 'settings-data-backup.png');

    answers.push(zip);
    await click('settings-restore');
    await confirm('Restore from backup?', 'Restore from backup');
    assert.equal(dialogRequests(run.app).at(-1).title, 'Choose a Backup to Restore');
    await waitFor(
      async () => /^Restore complete\. Please restart the app to apply\. \((1 file|([02-9]|\d\d+) files)\)$/.test(await text('settings-data-status')),
      { ms: kMs, what: 'the restore report' },
    );
    await screenshot(run.app, 'settings-data-restored.png');
  });
});
