// The settings window in the real program: opening by Ctrl+"," and from the sidebar, the
// keyboard focus inside it, the General and Subtitle Layout sections writing through the back
// end and local storage, a window that keeps its size from section to section, and a daily
// reminder switched on in the window reaching the desktop's notifications.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { waitFor } from './support/launcher.mjs';
import { absent, invoke, localStorageItem, screenshot, setValue, shown, waitForText } from './support/page.mjs';
import { startNotifications } from './support/notifications.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 30000;
const kAddress = 'learner.settings@example.test';
// The reminders loop's clock for this run: a day at 21:30, after the reminder time shown.
const kReminderClock = '2027-03-02 21:30';

describe('settings window', { timeout: 600000 }, () => {
  let run;
  let driver;
  let notifications;

  const press = async (...keys) => driver.actions().sendKeys(...keys).perform();
  const focusPage = () => driver.executeScript('document.activeElement?.blur(); document.body.focus();');
  const gone = (id) => waitFor(async () => absent(driver, id), { ms: kMs, what: `${id} to close` });
  const activeTestId = () => driver.executeScript('return document.activeElement?.getAttribute("data-testid") ?? null;');
  const windowRect = () =>
    driver.executeScript(
      'const r = document.querySelector(\'[data-testid="settings-window"]\').getBoundingClientRect(); return [r.x, r.y, r.width, r.height];',
    );
  const open = async (id) => {
    await (await shown(driver, `settings-nav-${id}`)).click();
    return shown(driver, `settings-section-${id}`);
  };

  // The cloud provider "OpenAI" stands in here: its model list, and the keys it was asked with.
  const provider = { server: null, keys: [] };
  const startProvider = () => {
    provider.server = http.createServer((req, res) => {
      provider.keys.push(req.headers.authorization ?? null);
      if (req.method === 'GET' && req.url === '/v1/models') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ object: 'list', data: [{ id: 'gpt-4o-mini', object: 'model' }, { id: 'gpt-lab-preview', object: 'model' }] }));
        return;
      }
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end('{"error":{"message":"not here"}}');
    });
    return new Promise((resolve) => provider.server.listen(0, '127.0.0.1', resolve));
  };

  before(async () => {
    await startProvider();
    const env = {
      VELLUMORA_OPENAI_URL: `http://127.0.0.1:${provider.server.address().port}/v1`,
      VELLUMORA_REMINDERS_CLOCK: kReminderClock,
      VELLUMORA_REMINDERS_PERIOD_MS: '500',
    };
    run = await startSignedIn({ name: 'settings', address: kAddress, env });
    driver = run.app.driver;
    notifications = await startNotifications(run.app.env.DBUS_SESSION_BUS_ADDRESS);
  });
  after(async () => {
    notifications?.stop();
    await run?.stop();
    provider.server?.close();
  });

  test('Ctrl+"," opens Account first; Tab shows a focus ring; Escape gives focus back', async () => {
    await focusPage();
    await driver.actions().keyDown(Key.CONTROL).sendKeys(',').keyUp(Key.CONTROL).perform();
    const section = await shown(driver, 'settings-section-account');
    await waitFor(async () => (await section.getText()).includes(kAddress), { ms: kMs, what: 'the e-mail address' });
    await shown(driver, 'sign-out');
    for (let i = 0; i < 6; i++) {
      await press(Key.TAB);
      const state = await driver.executeScript(
        'const a = document.activeElement; return [a.matches(":focus-visible"), !!a.closest(\'[data-testid="settings-window"]\')];',
      );
      assert.deepEqual(state, [true, true], `Tab ${i + 1}`);
    }
    await screenshot(run.app, 'settings-account.png');
    await press(Key.ESCAPE);
    await gone('settings-window');

    // Opened from the sidebar's entry, closing hands the focus back to it.
    await driver.executeScript('document.querySelector(\'[data-testid="nav-settings"]\').focus();');
    await press(Key.ENTER);
    await shown(driver, 'settings-window');
    await press(Key.ESCAPE);
    await gone('settings-window');
    assert.equal(await activeTestId(), 'nav-settings');
  });

  test('General: version, theme, study language stored through the back end', async () => {
    await (await shown(driver, 'nav-settings')).click();
    const rect = await windowRect();
    await open('general');
    await waitForText(driver, 'settings-version', '0.3.0', kMs);
    assert.deepEqual(await windowRect(), rect, 'the window keeps its rect');

    await (await shown(driver, 'settings-theme-dark')).click();
    await waitFor(async () => (await driver.executeScript('return document.documentElement.dataset.theme;')) === 'dark', {
      ms: kMs,
      what: 'the dark theme',
    });
    assert.equal(await localStorageItem(driver, 'app-theme'), 'dark');

    const select = await shown(driver, 'settings-study-language');
    await waitFor(async () => (await select.getAttribute('disabled')) === null, { ms: kMs, what: 'the content languages' });
    const labels = await driver.executeScript(
      'return [...document.querySelector(\'[data-testid="settings-study-language"]\').options].map((o) => o.textContent);',
    );
    assert.ok(labels.includes('Español (Spanish)'), labels.join(', '));
    assert.ok(labels.includes('English'), labels.join(', '));
    await driver.executeScript(
      `const s = document.querySelector('[data-testid="settings-study-language"]');
       const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
       set.call(s, 'es');
       s.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    await waitFor(async () => (await invoke(driver, 'setting_get', { key: 'target_language' })).value === 'es', {
      ms: kMs,
      what: 'target_language es',
    });
    await screenshot(run.app, 'settings-general.png');
    await (await shown(driver, 'settings-theme-light')).click();
  });

  test('Subtitle Layout: sliders save at once, the preview follows, reset restores', async () => {
    const rect = await windowRect();
    await open('subtitle');
    assert.deepEqual(await windowRect(), rect, 'the window keeps its rect');
    const setSlider = (id, value) =>
      driver.executeScript(
        `const s = document.querySelector('[data-testid="' + arguments[0] + '"]');
         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
         set.call(s, arguments[1]);
         s.dispatchEvent(new Event('input', { bubbles: true }));`,
        id,
        String(value),
      );
    const ranges = await driver.executeScript(
      'return ["font-size", "position", "opacity"].map((id) => { const s = document.querySelector(\'[data-testid="settings-sub-\' + id + \'"]\'); return [s.min, s.max]; });',
    );
    assert.deepEqual(ranges, [['14', '40'], ['0', '30'], ['0', '100']]);
    await setSlider('settings-sub-font-size', 32);
    await setSlider('settings-sub-opacity', 40);
    await waitFor(
      async () => {
        const rec = JSON.parse((await localStorageItem(driver, 'sub-appearance')) ?? '{}');
        return rec.fontSize === 32 && rec.bgAlpha === 0.4;
      },
      { ms: kMs, what: 'the stored appearance' },
    );
    const previewSize = () =>
      driver.executeScript(
        'return getComputedStyle(document.querySelector(".settings-sub-line")).fontSize;',
      );
    assert.equal(await previewSize(), '32px');
    await screenshot(run.app, 'settings-subtitle.png');
    await (await shown(driver, 'settings-sub-reset')).click();
    await waitFor(async () => (await previewSize()) === '17px', { ms: kMs, what: 'the default size' });
    assert.equal(JSON.parse(await localStorageItem(driver, 'sub-appearance')).bgAlpha, 0.62);

    // Reopening shows the last section.
    await press(Key.ESCAPE);
    await gone('settings-window');
    await (await shown(driver, 'nav-settings')).click();
    await shown(driver, 'settings-section-subtitle');
    assert.equal(await absent(driver, 'settings-section-account'), true);
    await press(Key.ESCAPE);
    await gone('settings-window');
  });

  test('every section keeps the window rect, icons are 20x20; Help opens the shortcuts and a source page', async () => {
    await (await shown(driver, 'nav-settings')).click();
    await shown(driver, 'settings-window');
    const sizes = await driver.executeScript(
      "return [...document.querySelectorAll('.settings-nav svg')].map((s) => { const r = s.getBoundingClientRect(); return r.width + 'x' + r.height; });",
    );
    assert.equal(sizes.length, 9);
    assert.deepEqual([...new Set(sizes)], ['20x20']);
    const rect = await windowRect();
    for (const id of ['account', 'general', 'subtitle', 'ai', 'notifications', 'profile', 'data', 'shortcuts', 'help']) {
      await open(id);
      assert.deepEqual(await windowRect(), rect, `${id} keeps the window rect`);
      await driver.sleep(300);
      assert.deepEqual(await windowRect(), rect, `${id} keeps the window rect once loaded`);
      await screenshot(run.app, `settings-${id}.png`);
    }
    await waitForText(driver, 'settings-help-version', 'Version 0.3.0', kMs);
    // The word data's terms: the CEFR-J list's citation and WordNet's notice.
    assert.match(await (await shown(driver, 'settings-data-cefrj')).getText(), /The CEFR-J Wordlist Version 1\.5\. Compiled by Yukio Tono/);
    assert.match(await (await shown(driver, 'settings-data-wordnet')).getText(), /WordNet 3\.0 Copyright 2006 by Princeton University\. All rights reserved\./);
    await (await shown(driver, 'settings-oss-source-ffmpeg')).click();
    const logFile = path.join(run.app.env.XDG_DATA_HOME, 'com.vellumora.player', 'logs', 'vellumora.log');
    await waitFor(() => /\[automation\]\[[A-Z]+\] open https:\/\//.test(fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : ''), {
      ms: kMs,
      what: 'the source page opened',
    });
    await (await shown(driver, 'settings-help-shortcuts')).click();
    await shown(driver, 'settings-section-shortcuts');
    await press(Key.ESCAPE);
    await gone('settings-window');
  });

  test('Notifications: reminders switched on at the time shown come at that time', async () => {
    // A card due now, so that there is something to be reminded of; no reminder time stored yet.
    const added = await invoke(driver, 'vocab_add_manual_card', { targetWord: 'ran', sentence: 'I ran home.' });
    assert.ok(added.ok, added.error);
    assert.equal((await invoke(driver, 'setting_get', { key: 'reminder_time' })).value, null);

    await (await shown(driver, 'nav-settings')).click();
    await open('notifications');
    const reminders = await shown(driver, 'settings-notify-reminders');
    await waitFor(async () => (await reminders.getAttribute('disabled')) === null, { ms: kMs, what: 'the stored times read' });
    assert.equal(await (await shown(driver, 'settings-notify-reminder_time')).getAttribute('value'), '21:00');
    await waitFor(async () => Number(await (await shown(driver, 'settings-notify-due')).getText()) > 0, { ms: kMs, what: 'the due count' });
    const due = await (await shown(driver, 'settings-notify-due')).getText();
    assert.deepEqual(notifications.shown, []);

    // The learner turns the reminder on and keeps the time shown; the loop's clock says 21:30.
    await reminders.click();
    await waitFor(() => notifications.shown.length > 0, { ms: kMs, what: 'the reminder' });
    assert.deepEqual(notifications.shown, [{ summary: 'Time to review', body: `You have ${due} card(s) due for review.` }]);
    assert.equal((await invoke(driver, 'setting_get', { key: 'reminder_time' })).value, '21:00');
    // The loop notes the day once the message is out: one reminder that day.
    await waitFor(async () => (await invoke(driver, 'setting_get', { key: 'reminder_last_fired' })).value === kReminderClock.slice(0, 10), {
      ms: kMs,
      what: 'the day of the reminder stored',
    });
    await press(Key.ESCAPE);
    await gone('settings-window');
  });

  test('Notifications: an emptied time stores 21:00, a saved token says only "Key set", e-mail lists what is missing', async () => {
    const stored = await invoke(driver, 'setting_set', { key: 'reminder_time', value: '08:30' });
    assert.ok(stored.ok, stored.error);
    await (await shown(driver, 'nav-settings')).click();
    await open('notifications');
    // The learner edits the field once the section shows what is stored.
    const time = await shown(driver, 'settings-notify-reminder_time');
    await waitFor(async () => (await time.getAttribute('value')) === '08:30', { ms: kMs, what: 'the stored time shown' });
    await time.click();
    await setValue(driver, 'settings-notify-reminder_time', '');
    let lastRead;
    await waitFor(async () => (lastRead = await invoke(driver, 'setting_get', { key: 'reminder_time' })).value === '21:00', {
      ms: kMs,
      what: 'reminder_time 21:00',
    }).catch(async (e) => {
      // What the learner sees then: the field's value and the section's error line, if any; and
      // the last reading, which tells a failed read from a value not stored.
      const seen = await driver.executeScript(
        `return [document.querySelector('[data-testid="settings-notify-reminder_time"]')?.value,
                 document.querySelector('[data-testid="settings-notify-error"]')?.textContent ?? ''];`,
      );
      throw new Error(
        `${e.message} (the field shows ${JSON.stringify(seen[0])}, the section's error: ${JSON.stringify(seen[1])}, last read ${JSON.stringify(lastRead)})`,
      );
    });
    assert.equal(await time.getAttribute('value'), '21:00');

    await (await shown(driver, 'settings-notify-telegram')).click();
    const token = await shown(driver, 'settings-notify-secret-telegram');
    assert.equal(await token.getAttribute('type'), 'password');
    await token.sendKeys('  123456:secret-token  ');
    await (await shown(driver, 'settings-notify-secret-save-telegram')).click();
    await waitForText(driver, 'settings-notify-secret-state-telegram', 'Key set', kMs);
    assert.equal(await (await shown(driver, 'settings-notify-secret-telegram')).getAttribute('value'), '');
    const read = await invoke(driver, 'auth_token_get', { key: 'notify_telegram_token' });
    assert.equal(read.ok ? read.value : null, null);

    await (await shown(driver, 'settings-notify-email')).click();
    // Typed as the learner types; leaving the field stores it.
    const typeInto = async (id, text) => {
      await shown(driver, id);
      await driver.executeScript(
        'const e = document.querySelector(\'[data-testid="\' + arguments[0] + \'"]\'); e.scrollIntoView({ block: "center" }); e.focus();',
        id,
      );
      await press(text);
    };
    await typeInto('settings-notify-from', 'me@example.test');
    await typeInto('settings-notify-to', 'you@example.test');
    await typeInto('settings-notify-from', '');
    await waitFor(async () => (await invoke(driver, 'setting_get', { key: 'notify_email_to' })).value === 'you@example.test', {
      ms: kMs,
      what: 'the recipient stored',
    });
    const send = await shown(driver, 'settings-notify-test');
    // The button sits below the section's fold; the driver will not press it there.
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" }); arguments[0].click();', send);
    const results = await shown(driver, 'settings-notify-results');
    await waitFor(async () => /email: missing: app password/.test(await results.getText()), { ms: kMs, what: 'the e-mail result' });
    assert.match(await results.getText(), /local: /);
    await screenshot(run.app, 'settings-notifications-filled.png');
    await press(Key.ESCAPE);
    await gone('settings-window');
  });
  test('AI: a tool the learner allowed is shown so, and Block takes at once', async () => {
    // A standing grant as a remembered approval leaves it.
    const granted = await invoke(driver, 'tool_permissions_set', { tool: 'bash', level: 'always_allow' });
    assert.ok(granted.ok, granted.error);
    await (await shown(driver, 'nav-settings')).click();
    await shown(driver, 'settings-window');
    await open('ai');
    const tools = await shown(driver, 'settings-tool-permissions');
    await waitFor(async () => (await tools.getText()).includes('Run commands'), { ms: kMs, what: 'the bash row' });
    const button = (label) => tools.findElement(By.xpath(`.//button[normalize-space()="${label}"]`));
    assert.equal(await (await button('Allow')).getAttribute('aria-pressed'), 'true');
    await (await button('Block')).click();
    await waitFor(async () => (await (await button('Block')).getAttribute('aria-pressed')) === 'true', {
      ms: kMs,
      what: 'Block to be the chosen level',
    });
    const listed = await invoke(driver, 'tool_permissions_list', {});
    assert.ok(listed.ok, listed.error);
    assert.deepEqual(
      listed.value.map((r) => [r.tool, r.level]),
      [['bash', 'never_allow']],
    );
    await press(Key.ESCAPE);
    await gone('settings-window');
  });

  test('AI: a blank key cannot be saved, a key is stored trimmed and never shown, the models come from the provider', async () => {
    await (await shown(driver, 'nav-settings')).click();
    await shown(driver, 'settings-window');
    const section = await open('ai');

    const field = await shown(driver, 'settings-ai-key-openai');
    const save = await shown(driver, 'settings-ai-save-openai');
    await field.sendKeys('   ');
    assert.equal(await save.isEnabled(), false, 'a blank key cannot be saved');
    await field.clear();
    await field.sendKeys('  sk-test  ');
    await save.click();
    const clear = await shown(driver, 'settings-ai-clear-openai');
    // The row with its three buttons fits the provider's card.
    const inside = await driver.executeScript(
      'const b = arguments[0].getBoundingClientRect(); const c = arguments[0].closest(".settings-card").getBoundingClientRect(); return b.right <= c.right && b.left >= c.left;',
      clear,
    );
    assert.ok(inside, '"Clear" lies inside the card');
    await waitFor(async () => (await field.getAttribute('value')) === '', { ms: kMs, what: 'the key field to empty' });
    assert.equal(await field.getAttribute('placeholder'), 'Enter a new key to replace');
    assert.equal(await field.getAttribute('type'), 'password');
    const status = await invoke(driver, 'provider_status', {});
    assert.ok(status.ok, status.error);
    assert.equal(status.value.key_status.openai, true);
    assert.ok(!JSON.stringify(status.value).includes('sk-test'), 'the window never learns the key');
    // Saving asks the provider for its models with the trimmed key.
    await waitFor(async () => provider.keys.includes('Bearer sk-test'), { ms: kMs, what: 'the models request with the trimmed key' });

    await (await shown(driver, 'settings-ai-use-openai')).click();
    await shown(driver, 'settings-ai-models-openai');
    const before = provider.keys.length;
    await (await shown(driver, 'settings-ai-refresh')).click();
    await waitFor(async () => provider.keys.length > before, { ms: kMs, what: 'the refresh to ask the provider' });
    const groups = async () =>
      driver.executeScript(
        'return [...document.querySelectorAll(\'[data-testid="settings-ai-model"] optgroup\')].map((g) => [g.label, [...g.querySelectorAll("option")].map((o) => o.value)]);',
      );
    await waitFor(async () => JSON.stringify(await groups()).includes('gpt-lab-preview'), { ms: kMs, what: "the provider's own model listed" });
    const listed = await groups();
    assert.ok(listed.length >= 1, JSON.stringify(listed));
    assert.ok(listed.some(([, ids]) => ids.includes('gpt-4o-mini')), JSON.stringify(listed));
    await screenshot(run.app, 'settings-ai-openai.png');

    // Back to the local provider, so that nothing later reaches the stand-in.
    await (await shown(driver, 'settings-ai-use-local')).click();
    await waitFor(async () => (await section.getAttribute('innerHTML')).includes('data-active-provider="local"'), { ms: kMs, what: 'the local provider active again' });
    await press(Key.ESCAPE);
    await gone('settings-window');
  });
});
