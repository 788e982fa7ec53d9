// The first-run model set-up in the real program on a first start: what it offers for this
// machine, the model manager behind "Choose manually", and "Get recommended" downloading every
// offered model that is not there yet from a fake model hub before it is done for good.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { artifactsDir, waitFor } from './support/launcher.mjs';
import { startModelHub } from './support/model-hub.mjs';
import { absent, invoke, localStorageItem, screenshot, shown } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 60000;

describe('first-run model set-up', { timeout: 600000 }, () => {
  let hub;
  let run;
  let driver;
  const text = async (id) => (await shown(driver, id)).getText();

  before(async () => {
    artifactsDir('wizard');
    hub = await startModelHub();
    run = await startSignedIn({
      name: 'wizard',
      // A fresh profile: both first-run companions are due.
      firstRun: ['wizard', 'tour'],
      // The hub's stand-in files are far smaller than the catalogue's sizes: no size bounds.
      env: { VELLUMORA_MODEL_HUB_URL: hub.url, VELLUMORA_CATALOGUE_MEGABYTE: '0' },
    });
    driver = run.app.driver;
  });
  after(async () => {
    await run?.stop();
    await hub?.stop();
  });

  test('offers models for this machine; "Choose manually" shows three engines and "Back"', async () => {
    await shown(driver, 'model-wizard', kMs);
    // One first-run dialog at a time: the set-up has the focus, the tour waits for it.
    assert.equal(await absent(driver, 'tour'), true);
    assert.equal(await driver.executeScript('return !!document.activeElement?.closest(\'[data-testid="model-wizard"]\');'), true);
    // No chat model is offered while its engine is not installed here.
    const llm = (await invoke(driver, 'model_setup_status')).value.find((e) => e.engine === 'llm');
    if (!llm.has_binary) assert.doesNotMatch(await text('wizard-will-download'), new RegExp(llm.models.map((m) => m.display_name.replace(/[()[\].+*?]/g, '\\$&')).join('|')));
    const system = (await invoke(driver, 'detect_system')).value;
    assert.ok(system.ram_gb > 0, JSON.stringify(system));
    assert.ok((await text('wizard-machine')).includes(`${system.ram_gb} GB`));
    assert.match(await text('wizard-will-download'), /^Will download: .*Whisper .*Kokoro 82M \(v1\.0\)$/);
    await screenshot(run.app, 'wizard.png');

    await (await shown(driver, 'wizard-manual')).click();
    for (const engine of ['whisper', 'llm', 'tts']) await shown(driver, `model-engine-${engine}`, kMs);
    assert.equal(await absent(driver, 'model-engine-embed'), true);
    assert.equal(await absent(driver, 'model-summary'), true);
    await (await shown(driver, 'wizard-back')).click();
    await shown(driver, 'wizard-recommended');
  });

  test('"Get recommended" downloads each offered model, then the set-up is done', async () => {
    const offered = (await text('wizard-will-download')).replace(/^Will download: /, '').split(', ');
    // A transcription model is checked against its publisher's digest, which the hub's stand-in
    // bytes cannot match: the offered one is placed as the publisher's file would be, and its
    // download then keeps it as it is.
    const before = (await invoke(driver, 'model_setup_status')).value;
    const whisper = before.find((e) => e.engine === 'whisper').models.find((m) => offered.includes(m.display_name));
    assert.ok(whisper, JSON.stringify(offered));
    const placed = path.join(run.app.env.XDG_DATA_HOME, 'com.vellumora.player', 'models', `ggml-${whisper.id}.bin`);
    fs.mkdirSync(path.dirname(placed), { recursive: true });
    fs.writeFileSync(placed, Buffer.alloc(1024, 7));
    await (await shown(driver, 'wizard-recommended')).click();
    await waitFor(async () => absent(driver, 'model-wizard'), { ms: kMs, what: 'the set-up to finish' });
    assert.equal(await localStorageItem(driver, 'first_run_model_wizard_done'), '1');
    // Now the tour has its turn, with the focus in it.
    await shown(driver, 'tour', kMs);
    assert.equal(await driver.executeScript('return !!document.activeElement?.closest(\'[data-testid="tour"]\');'), true);
    const engines = (await invoke(driver, 'model_setup_status')).value;
    const downloaded = engines.flatMap((e) => e.models.filter((m) => m.downloaded).map((m) => m.display_name));
    assert.deepEqual([...downloaded].sort(), [...offered].sort());
    assert.deepEqual(fs.readFileSync(placed), Buffer.alloc(1024, 7));
    assert.ok(!hub.requests.some((p) => p.includes('/whisper.cpp/resolve/')), hub.requests.join('\n'));
    assert.ok(path.basename(hub.requests.find((p) => p.includes('/voices/')) ?? '').endsWith('.bin'));
  });
});
