// A second start on the same data: what the program kept in its folders and in the session's
// keyring is there again, as a person's next launch would find it.

import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { createRoot, removeRoot, startProgram } from './support/launcher.mjs';
import { invoke, waitForPage } from './support/page.mjs';

const root = createRoot();
after(() => removeRoot(root));

const kTimeout = { timeout: 180000 };

test('a sign-in token stored in one run is read back by the next', kTimeout, async () => {
  const first = await startProgram({ name: 'restart', root });
  try {
    await waitForPage(first.driver);
    assert.deepEqual(await invoke(first.driver, 'auth_token_get', { key: 'e2e-session' }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(
      await invoke(first.driver, 'auth_token_set', { key: 'e2e-session', value: 'token-1' }),
      { ok: true, value: null },
    );
    assert.equal(await first.close(), 0);
  } finally {
    await first.stop();
  }

  const second = await startProgram({ name: 'restart', root });
  try {
    await waitForPage(second.driver);
    assert.deepEqual(await invoke(second.driver, 'auth_token_get', { key: 'e2e-session' }), {
      ok: true,
      value: 'token-1',
    });
    assert.equal(await second.close(), 0);
  } finally {
    await second.stop();
  }
});
