// Subtitle generation and sharing in the real program: the local speech recogniser with a tiny
// model written on the spot (it hears "hello" from 0 to 2 s in any audio) turns the WebM's sound
// into cues, which the panel lists and the back end keeps; "Share to web" then puts them on the
// local account service (its file store and its "subtitles" table).

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './support/launcher.mjs';
import { absent, screenshot, shown, waitForText } from './support/page.mjs';
import { playerSession } from './support/player-session.mjs';
import { addTinyWhisperModel } from './support/whisper.mjs';
import os from 'node:os';

const kMs = 60000;

describe('generating and sharing subtitles', { timeout: 600000 }, () => {
  const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-e2e-share-'));
  const stateFile = path.join(stateDir, 'service.json');
  const session = playerSession({ name: 'player-generate', longSeconds: 4, serviceArgs: ['--state', stateFile] });
  const { open, call } = session;
  let run;
  let driver;

  before(async () => {
    await session.start();
    ({ run, driver } = session);
    addTinyWhisperModel(run.app);
  });
  after(async () => {
    await session.stop();
    fs.rmSync(stateDir, { recursive: true, force: true });
  });

  test('"Generate subtitles" with the local model lists the heard line and stores it', async () => {
    await open('Drill');
    await (await shown(driver, 'sp-generate')).click();
    await shown(driver, 'gen-dialog');
    // React owns the select: the language is chosen as the learner's choice would set it.
    await driver.executeScript(
      `const el = document.querySelector('[data-testid="gen-language"]');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, 'en');
       el.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    await (await shown(driver, 'gen-start')).click();
    await waitFor(async () => absent(driver, 'gen-dialog'), { ms: kMs, what: 'the generation to finish' });
    await waitForText(driver, 'view-subtitle-panel', /hello/, kMs);
    const [videoId] = await call('open_video', { videoPath: session.drill });
    const cues = await call('get_subtitles', { videoId });
    // The model hears its word in every stretch of sound it is given.
    const heard = cues.map((c) => [c.text, c.start_time, c.end_time]);
    assert.deepEqual(heard[0], ['hello', 0, 2], JSON.stringify(heard));
    assert.ok(heard.every(([text, start, end]) => text === 'hello' && end > start && end <= 4), JSON.stringify(heard));
    await screenshot(run.app, 'player-generate.png');
  });
  test('"Share to web" uploads the lines once the right to share is confirmed and shows the link', async () => {
    await (await shown(driver, 'sp-share')).click();
    await shown(driver, 'share-dialog');
    const go = await shown(driver, 'share-go');
    assert.equal(await go.isEnabled(), false, 'nothing is shared before the learner confirms the right to');
    await (await shown(driver, 'share-attest')).click();
    await go.click();
    const done = await shown(driver, 'share-done', kMs);
    const link = (await done.getText()).match(/\/subtitles\/([0-9a-f-]{36})/);
    assert.ok(link, await done.getText());
    const state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
    const rows = Object.values(state.tables.subtitles ?? {}).flat();
    const row = rows.find((r) => String(r.id) === link[1]);
    assert.ok(row, `no row ${link[1]} in ${JSON.stringify(rows)}`);
    assert.equal(row.cue_count, (await call('get_subtitles', { videoId: (await call('open_video', { videoPath: session.drill }))[0] })).length);
    assert.ok(row.copyright_attested_at, 'the confirmation is recorded');
    const objects = Object.entries(state.objects);
    assert.equal(objects.length, 1, JSON.stringify(Object.keys(state.objects)));
    const [key, object] = objects[0];
    assert.equal(key, `subtitles/${row.storage_path}`);
    assert.ok(row.storage_path.startsWith(`${row.owner_id}/`), 'the file lies under its owner');
    assert.match(Buffer.from(object.data, 'base64').toString('utf8'), /hello/);
    await screenshot(run.app, 'player-share.png');
  });
});
