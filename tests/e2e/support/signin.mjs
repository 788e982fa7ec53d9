// Signing in as a learner does: the e-mail form, the link the local account service prints,
// and a second launch that hands the link over as a browser would.

import path from 'node:path';

import { startAccountService } from './account-service.mjs';
import { artifactsDir, startProgram } from './launcher.mjs';
import { shown, waitForPage, waitForText } from './page.mjs';

export const kLinkSent =
  "Click the link in your email and you'll be in. Can't find it? Check your spam folder.";

// Asks for a link for `address` and opens it; answers the link once the library shows.
export async function signInByEmail(app, service, address) {
  const { driver } = app;
  await (await shown(driver, 'signin-email')).sendKeys(address);
  await (await shown(driver, 'signin-email-submit')).click();
  const link = await service.nextLink();
  await waitForText(driver, 'signin-message', kLinkSent);
  const status = await app.launchAgain([link]);
  if (status !== 0) throw new Error(`the second launch ended with ${status}`);
  await shown(driver, 'library-frame');
  return link;
}

export function accountEnv(service) {
  return { VELLUMORA_ACCOUNT_URL: service.url, VELLUMORA_ACCOUNT_KEY: service.key };
}

// The local account service and a program signed in to it, for a test that needs the library.
// `stop()` ends both; `serviceArgs` go to the account service (`--seed FILE`); `firstRun` names
// the first-run companions to show (see `startProgram`).
export async function startSignedIn({ name, env = {}, args = [], root, binary, firstRun, address = 'learner.e2e@example.test', serviceArgs = [] }) {
  const service = await startAccountService({ logFile: path.join(artifactsDir(name), 'account-service.log'), args: serviceArgs });
  let app;
  try {
    app = await startProgram({ name, root, args, binary, firstRun, env: { ...accountEnv(service), ...env } });
    await waitForPage(app.driver);
    await signInByEmail(app, service, address);
  } catch (e) {
    await app?.stop();
    await service.stop();
    throw e;
  }
  return {
    app,
    service,
    async stop() {
      await app.stop();
      await service.stop();
    },
  };
}
