// Signing in as a learner does: the e-mail form, the link the local account service prints,
// and a second launch that hands the link over as a browser would.

import path from 'node:path';

import { startAccountService } from './account-service.mjs';
import { artifactsDir, createRoot, removeRoot, startProgram } from './launcher.mjs';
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
// the first-run companions to show (see `startProgram`). `restart()` closes the program and
// starts it again on the same data, where the session is found again without signing in.
export async function startSignedIn({ name, env = {}, args = [], root, binary, firstRun, address = 'learner.e2e@example.test', serviceArgs = [] }) {
  const service = await startAccountService({ logFile: path.join(artifactsDir(name), 'account-service.log'), args: serviceArgs });
  const ownsRoot = root === undefined;
  const home = root ?? createRoot();
  const launch = () => startProgram({ name, root: home, args, binary, firstRun, env: { ...accountEnv(service), ...env } });
  const run = { app: null, service };
  try {
    run.app = await launch();
    await waitForPage(run.app.driver);
    await signInByEmail(run.app, service, address);
  } catch (e) {
    await run.app?.stop();
    await service.stop();
    if (ownsRoot) removeRoot(home);
    throw e;
  }
  run.restart = async () => {
    const status = await run.app.close();
    await run.app.stop();
    run.app = null;
    if (status !== 0) throw new Error(`the program ended with ${status} when closed`);
    run.app = await launch();
    await waitForPage(run.app.driver);
    await shown(run.app.driver, 'library-frame');
    return run.app;
  };
  run.stop = async () => {
    await run.app?.stop();
    await service.stop();
    if (ownsRoot) removeRoot(home);
  };
  return run;
}
