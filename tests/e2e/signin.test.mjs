// Signing in as a learner meets it: the gate on a fresh start, an e-mail link from the local
// account service handed over by a second launch (as a browser does with a link of the
// program's scheme), the session found again after a restart, signing out, and a provider
// sign-in whose browser comes back without a code.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { startAccountService } from './support/account-service.mjs';
import {
  artifactsDir,
  createRoot,
  removeRoot,
  startProgram,
  waitFor,
} from './support/launcher.mjs';
import { absent, invoke, shown, waitForPage, waitForText } from './support/page.mjs';
import { expectPageErrors } from './support/repairs.mjs';
import { accountEnv, signInByEmail } from './support/signin.mjs';

const kWelcome = 'Welcome';
const kSubtitle = 'Sign in to use Vellumora. Your local library stays on this device.';
const kMs = 30000;

// The account client keeps its session in the token store under a key made from the service's
// host; the value is the session, or an object holding it.
async function storedSession(driver, accountUrl) {
  const key = `sb-${new URL(accountUrl).hostname.split('.')[0]}-auth-token`;
  const answer = await invoke(driver, 'auth_token_get', { key });
  assert.equal(answer.ok, true, answer.error);
  if (answer.value === null) return null;
  const value = JSON.parse(answer.value);
  return value.currentSession ?? value;
}

describe('signing in by e-mail link, restart and sign-out', { timeout: 300000 }, () => {
  const root = createRoot();
  const address = 'learner.e2e@example.test';
  let service;
  let app;
  const start = async () => {
    app = await startProgram({
      name: 'signin',
      root,
      env: accountEnv(service),
    });
    await waitForPage(app.driver);
  };

  before(async () => {
    service = await startAccountService({
      logFile: path.join(artifactsDir('signin'), 'account-service.log'),
      args: ['--verbose'],
    });
  });
  after(async () => {
    await app?.stop();
    await service?.stop();
    removeRoot(root);
  });

  test('a fresh start shows the sign-in dialog and nothing of the library', async () => {
    await start();
    const dialog = await shown(app.driver, 'signin-dialog');
    const lines = [];
    for (const e of await dialog.findElements(By.css('h1, h2, p'))) lines.push(await e.getText());
    assert.deepEqual(lines.slice(0, 2), [kWelcome, kSubtitle]);
    assert.ok(await absent(app.driver, 'library-frame'));
    assert.equal(await storedSession(app.driver, service.url), null);
  });

  test('the printed e-mail link, handed over by a second launch, reaches the library', async () => {
    const { driver } = app;
    // Typing the address, the sent message, the printed link and the second launch.
    const link = await signInByEmail(app, service, address);
    assert.match(link, /^vellumora:\/\/auth-callback\?code=[^&]+/);
    assert.ok(await absent(driver, 'signin-dialog'));
    // The session came from the service for the address typed, and is kept in the token store.
    const session = await storedSession(driver, service.url);
    assert.equal(session?.user?.email, address);
    assert.equal(typeof session.refresh_token, 'string');
  });

  test('a restart on the same data restores the session without signing in', async () => {
    assert.equal(await app.close(), 0);
    await app.stop();
    app = null;
    await start();
    await shown(app.driver, 'library-frame');
    assert.ok(await absent(app.driver, 'signin-dialog'));
    assert.equal((await storedSession(app.driver, service.url))?.user?.email, address);
  });

  test('signing out returns to the dialog and forgets the stored session', async () => {
    const { driver } = app;
    await (await shown(driver, 'nav-settings')).click();
    await shown(driver, 'settings-window');
    await (await shown(driver, 'sign-out')).click();
    const dialog = await shown(driver, 'signin-dialog');
    assert.ok((await dialog.getText()).includes(kWelcome));
    assert.ok(await absent(driver, 'library-frame'));
    await waitFor(async () => (await storedSession(driver, service.url)) === null, {
      ms: kMs,
      what: 'the stored session to be removed',
    });
    assert.equal(await app.close(), 0);
  });
});

describe('provider sign-in', { timeout: 180000 }, () => {
  let app;
  before(async () => {
    // The provider's page is never visited: the client only forms its address, which the program
    // is asked to open. open_url opens https addresses only, as a hosted service has; nothing
    // listens on this one.
    app = await startProgram({
      name: 'signin-provider',
      env: { VELLUMORA_ACCOUNT_URL: 'https://127.0.0.1:1', VELLUMORA_ACCOUNT_KEY: 'e2e-key' },
    });
    await waitForPage(app.driver);
  });
  after(async () => {
    await app?.stop();
  });

  test("an unreachable account service gets the dialog's own text, inside the card", async () => {
    const { driver } = app;
    // The web view refuses the service's port itself, and says so on its console.
    expectPageErrors(/CONSOLE SECURITY ERROR Not allowed to use restricted network port 1: https:\/\/127\.0\.0\.1:1\//);
    await (await shown(driver, 'signin-email')).sendKeys('nobody@example.test');
    await (await shown(driver, 'signin-email-submit')).click();
    await waitForText(driver, 'signin-message', 'Sign-in failed. Please try again.');
    const inside = await driver.executeScript(`
      const card = document.querySelector('[data-testid="signin-dialog"]').getBoundingClientRect();
      const text = document.querySelector('[data-testid="signin-message"]').getBoundingClientRect();
      return text.left >= card.left && text.right <= card.right && text.bottom <= card.bottom;`);
    assert.equal(inside, true);
    // The form is back to idle for the next try.
    assert.equal(await (await shown(driver, 'signin-email-submit')).isEnabled(), true);
  });

  test('a callback without a code ends it with "sign-in cancelled"', async () => {
    const { driver } = app;
    await (await shown(driver, 'signin-provider-google')).click();

    // In automation mode the program logs what it is asked to open instead of opening it.
    const logs = path.join(app.env.XDG_DATA_HOME, 'com.vellumora.player', 'logs');
    const logFile = path.join(logs, 'vellumora.log');
    const opened = await waitFor(
      () => {
        const text = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '';
        return /\[automation\]\[[A-Z]+\] open (\S+)/.exec(text)?.[1];
      },
      { ms: kMs, what: 'the program to be asked to open the authorisation address' },
    );
    const authorise = new URL(opened);
    assert.equal(authorise.origin + authorise.pathname, 'https://127.0.0.1:1/auth/v1/authorize');
    assert.equal(authorise.searchParams.get('provider'), 'google');
    const redirect = new URL(authorise.searchParams.get('redirect_to'));
    assert.equal(redirect.protocol, 'http:');
    assert.equal(redirect.hostname, 'localhost');
    assert.ok(Number(redirect.port) > 0, redirect.href);

    // The browser comes back to the loopback listener without a code (the learner cancelled).
    const answer = await fetch(`http://127.0.0.1:${redirect.port}/`);
    await answer.text();
    await waitForText(driver, 'signin-message', 'sign-in cancelled');
    assert.ok(await absent(driver, 'library-frame'));
    assert.equal(await app.close(), 0);
  });
});
