// The real program started by WebKitWebDriver: the embedded page, the command bridge's exact
// rejections, an event pushed by the back end, and a clean end when the driver lets go.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startProgram } from './support/launcher.mjs';
import { invoke, received, record, waitForPage } from './support/page.mjs';
import { expectPageErrors } from './support/repairs.mjs';

// The narrowest window the program allows.
const kMinWidth = 1100;

function pngSize(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'not a PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

function logTail(app, lines = 40) {
  const file = path.join(app.artifacts, 'program.log');
  if (!fs.existsSync(file)) return '';
  return fs.readFileSync(file, 'utf8').split('\n').slice(-lines).join('\n');
}

describe('the program driven through its web view', { timeout: 180000 }, () => {
  let app;
  before(async () => {
    app = await startProgram({ name: 'shell' });
    await waitForPage(app.driver);
  });
  after(async () => {
    await app?.stop();
  });

  test('shows the embedded page under its own name and version', async () => {
    const { driver } = app;
    assert.equal(await driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.equal(await driver.getTitle(), 'Vellumora');

    // The driver session knows the program by the identity it gave the session.
    const caps = await driver.getCapabilities();
    assert.equal(caps.get('browserName'), 'Vellumora');
    const version = await invoke(driver, 'plugin:app|version');
    assert.equal(version.ok, true, version.error);
    const [major, minor] = version.value.split('.');
    assert.match(caps.get('browserVersion'), new RegExp(`^${major}\\.${minor}(\\.|$)`));

    const shot = Buffer.from(await driver.takeScreenshot(), 'base64');
    const file = path.join(app.artifacts, 'window.png');
    fs.writeFileSync(file, shot);
    // The picture is the page as laid out in a window of at least the program's smallest size.
    const viewport = await driver.executeScript('return [window.innerWidth, window.innerHeight];');
    const { width, height } = pngSize(shot);
    assert.deepEqual([width, height], viewport);
    assert.ok(width >= kMinWidth, `screenshot ${width}x${height}`);
  });

  test('the bridge rejects bad calls with the exact texts', async () => {
    const cases = [
      {
        name: 'log_frontend_error',
        args: {},
        error:
          'invalid args `message` for command `log_frontend_error`: command log_frontend_error ' +
          'missing required key message',
      },
      {
        name: 'no_such_command_e2e',
        args: {},
        error: 'Command no_such_command_e2e not found',
      },
      {
        name: 'plugin:window|set_size',
        args: { width: 10, height: 10 },
        error: 'Command plugin:window|set_size not allowed by ACL',
      },
    ];
    for (const c of cases) {
      const answer = await invoke(app.driver, c.name, c.args);
      assert.deepEqual(answer, { ok: false, error: c.error }, c.name);
    }
    // The same command with its argument goes through, into the log as an error the page met.
    expectPageErrors('from the e2e test');
    const logged = await invoke(app.driver, 'log_frontend_error', { message: 'from the e2e test' });
    assert.deepEqual(logged, { ok: true, value: null });
  });

  test('an event pushed by the back end reaches the page', async () => {
    const { driver } = app;
    // The sign-in listener emits "oauth-callback" from its own thread when the browser comes back.
    await record(driver, 'oauth-callback');
    const port = await invoke(driver, 'oauth_start_loopback');
    assert.equal(port.ok, true, port.error);
    assert.ok(Number.isInteger(port.value) && port.value > 0, `port ${port.value}`);

    const answer = await fetch(`http://127.0.0.1:${port.value}/?code=e2e%20code&state=s1`);
    assert.equal(answer.status, 200);
    await answer.text();

    let events = [];
    await driver.wait(
      async () => (events = await received(driver, 'oauth-callback')).length > 0,
      20000,
      'no oauth-callback event reached the page',
    );
    assert.deepEqual(events, [{ code: 'e2e code', error: null }]);
  });

  test('ending the driver session ends the program with 0 and no sanitizer report', async () => {
    const status = await app.close();
    assert.equal(status, 0, `exit status ${status}\n${logTail(app)}`);
    const log = fs.readFileSync(path.join(app.artifacts, 'program.log'), 'utf8');
    assert.doesNotMatch(log, /ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:/);
  });
});
