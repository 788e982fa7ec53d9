// The self-update on the real program: the banner offers a signed release, "Update" downloads
// it with its progress, the program file is replaced and the restart is asked for. A download
// whose signature does not verify changes nothing. The program under test is a copy in a
// folder of the test's own, never the built program.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { programPath, waitFor } from './support/launcher.mjs';
import { absent, byTestId, screenshot, waitForText } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';
import { SigningKey, startUpdateService } from './support/update-service.mjs';

const kTimeout = { timeout: 240000 };
const kMs = 60000;
const folders = [];
after(() => {
  for (const f of folders) fs.rmSync(f, { recursive: true, force: true });
});

function programCopy() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vellumora-update-'));
  folders.push(dir);
  const copy = path.join(dir, 'vellumora');
  fs.copyFileSync(programPath(), copy);
  fs.chmodSync(copy, 0o755);
  return copy;
}

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

function programLog(app) {
  const file = path.join(app.env.XDG_DATA_HOME, 'com.vellumora.player', 'logs', 'vellumora.log');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
}

async function withUpdate({ name, sign }, body) {
  const key = new SigningKey();
  // Large enough for the download to report progress on its way.
  const payload = Buffer.concat([Buffer.from('#!/bin/sh\necho updated\n'), Buffer.alloc(3 << 20, 0x23)]);
  const service = await startUpdateService({ version: '99.0.0', payload, signature: sign(key, payload) });
  const binary = programCopy();
  const session = await startSignedIn({
    name,
    binary,
    env: { VELLUMORA_UPDATER_ENDPOINT: service.url, VELLUMORA_UPDATER_PUBKEY: key.publicKeySetting() },
  });
  try {
    await body({ app: session.app, binary, payload });
  } finally {
    await session.stop();
    await service.stop();
  }
}

test('a signed update is offered, downloaded, installed and restarted into', kTimeout, async () => {
  await withUpdate({ name: 'update', sign: (key, payload) => key.sign(payload) }, async ({ app, binary, payload }) => {
    const { driver } = app;
    await waitForText(driver, 'update-banner', /Update available/, kMs);
    await waitForText(driver, 'update-banner', /Version 99\.0\.0 is ready to install\./, kMs);
    await screenshot(app, 'update-banner.png');
    await (await driver.findElement(byTestId('update-banner'))).findElement({ xpath: ".//button[text()='Update']" }).click();
    await waitFor(() => /\[automation\]\[[A-Z]+\] restart/.test(programLog(app)), { ms: kMs, what: 'the restart' });
    await waitForText(driver, 'update-banner', /Restarting to finish update…/, kMs);
    assert.deepEqual(fs.readFileSync(binary), payload);
    assert.equal(fs.statSync(binary).mode & 0o777, 0o755);
    assert.deepEqual(fs.readdirSync(path.dirname(binary)), ['vellumora']);
  });
});

test('an update signed by another key changes nothing', kTimeout, async () => {
  const other = new SigningKey();
  await withUpdate({ name: 'update-refused', sign: (_key, payload) => other.sign(payload) }, async ({ app, binary }) => {
    const { driver } = app;
    const before = sha256(binary);
    await waitForText(driver, 'update-banner', /Update available/, kMs);
    await (await driver.findElement(byTestId('update-banner'))).findElement({ xpath: ".//button[text()='Update']" }).click();
    await waitForText(driver, 'update-banner', /Update failed — try again from Settings\./, kMs);
    assert.ok(await absent(driver, 'notice'));
    assert.equal(sha256(binary), before);
    assert.deepEqual(fs.readdirSync(path.dirname(binary)), ['vellumora']);
    assert.doesNotMatch(programLog(app), /\[automation\]\[[A-Z]+\] restart/);
  });
});
