// The window in the learner's own language: Korean, Chinese, Japanese and Italian chosen in
// Settings → General → Interface Language, as a learner chooses them, each shown at once in the
// navigation, a settings section, a dialog and a notice, with nothing cut or running out of its
// box in a 1,280 px window; the test notification worded in the language; the choice kept over a
// restart; and English again once English is chosen.
//
// A text counts as in a language by its script: Hangul for Korean, Han without kana for Chinese,
// kana or Han for Japanese (kana somewhere in a whole part), and for Italian a text that differs
// from the English one; an abbreviation the same in every language ("AI") counts as in each.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { createRoot, removeRoot, waitFor } from './support/launcher.mjs';
import { startNotifications } from './support/notifications.mjs';
import { assertFits } from './support/overflow.mjs';
import { absent, clickOn, closeLeftOpen, screenshot, shown, waitForText } from './support/page.mjs';
import { startSignedIn } from './support/signin.mjs';

const kMs = 30000;
const kWidth = 1280;
const kLanguages = ['ko', 'zh', 'ja', 'it'];

const kHangul = /\p{Script=Hangul}/u;
const kHan = /\p{Script=Han}/u;
const kKana = /[\p{Script=Hiragana}\p{Script=Katakana}]/u;

// An abbreviation kept in every language ("AI", "XP"): capitals and digits alone.
const kAbbreviation = /^[A-Z0-9]{2,4}$/;

// Whether one label reads as `lang`; `english` is the same label in English.
function labelIn(lang, text, english) {
  if (text === english && kAbbreviation.test(text)) return true;
  if (lang === 'ko') return kHangul.test(text);
  if (lang === 'zh') return kHan.test(text) && !kKana.test(text);
  if (lang === 'ja') return kKana.test(text) || kHan.test(text);
  return text.trim() !== '' && text !== english;
}

// Whether a whole part (several labels) reads as `lang`: each label as above, and for Japanese
// kana somewhere, which tells it from Chinese. Italian may keep a word or two of English (a brand,
// "Chat"), so most of its labels differ. Answers the labels that do not.
function notIn(lang, texts, english) {
  const off = texts.filter((t, i) => !labelIn(lang, t, english[i]));
  if (lang === 'ja' && !texts.some((t) => kKana.test(t))) return ['(no kana anywhere)', ...off];
  if (lang === 'it') return off.length * 4 > texts.length ? off : [];
  return off;
}

describe('interface language', { timeout: 900000 }, () => {
  const root = createRoot();
  let run;
  let driver;
  let notifications;
  const english = {};

  const click = (id) => clickOn(driver, id);
  const press = (...keys) => driver.actions().sendKeys(...keys).perform();
  const gone = (id) => waitFor(async () => absent(driver, id), { ms: kMs, what: `${id} to close` });
  // The texts of every element matching `css`, as shown (a collapsed label by its tooltip).
  const texts = (css) =>
    driver.executeScript(
      `return [...document.querySelectorAll(arguments[0])].map((e) => (e.innerText || e.getAttribute('title') || '').trim().replace(/\\s+/g, ' '));`,
      css,
    );
  const expectIn = async (lang, what, css, englishTexts) => {
    let last = [];
    await waitFor(
      async () => {
        last = await texts(css);
        return last.length > 0 && notIn(lang, last, englishTexts).length === 0;
      },
      { ms: kMs, what: `${what} in ${lang}` },
    ).catch(() => {
      throw new Error(`${what} is not in ${lang}: ${JSON.stringify(notIn(lang, last, englishTexts))} of ${JSON.stringify(last)}`);
    });
    return last;
  };

  const kNav = '[data-testid="sidebar"] .nav-item';
  const kSettingsNav = '[data-testid="settings-window"] [data-testid^="settings-nav-"]';
  const kGeneral = '[data-testid="settings-section-general"] label, [data-testid="settings-section-general"] button, [data-testid="settings-section-general"] p';
  const kDialog = '[data-testid="study-settings"] label > span, [data-testid="study-settings"] button, [data-testid="study-settings"] h3';

  const openSettings = async (section) => {
    await click('nav-settings');
    await click(`settings-nav-${section}`);
    return shown(driver, `settings-section-${section}`);
  };
  // The learner picks one of the list's interface languages (a click on the option chooses it,
  // without the toolkit's pop-up list, which the driver cannot reach).
  const choose = async (lang) => {
    await openSettings('general');
    const select = await shown(driver, 'settings-ui-language');
    await select.findElement(By.css(`option[value="${lang}"]`)).click();
    await waitFor(async () => (await select.getAttribute('value')) === lang, { ms: kMs, what: `${lang} chosen` });
    await shown(driver, 'settings-leaderboard');
  };
  const closeSettings = async () => {
    await press(Key.ESCAPE);
    await gone('settings-window');
  };
  const studySettings = async () => {
    await click('nav-card-study');
    // Without cards the view puts its buttons elsewhere once it has counted them: the learner
    // clicks where they stay.
    await waitFor(async () => (await driver.findElements(By.css('.vstudy-stats[aria-busy="false"]'))).length > 0, {
      ms: kMs,
      what: 'the cards counted',
    });
    await click('study-settings-open');
    return shown(driver, 'study-settings');
  };

  // Saves the study settings as they are; answers the notice that says so, closed by its button
  // once `whileShown` has looked at it.
  const saveStudySettings = async (whileShown = async () => {}) => {
    await click('vss-save');
    await gone('study-settings');
    const notice = await shown(driver, 'notice');
    const said = await notice.getText();
    await waitForText(driver, 'notice', said);
    await whileShown();
    await (await notice.findElement(By.css('button'))).click();
    await gone('notice');
    return said;
  };

  before(async () => {
    // The window as a learner left it at 1,280 px wide: the program opens it at that size again.
    const data = path.join(root, 'home', '.local', 'share', 'com.vellumora.player');
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, '.window-state.json'), JSON.stringify({ main: { x: 0, y: 0, width: kWidth, height: 800, maximized: false } }));
    run = await startSignedIn({ name: 'languages', root });
    driver = run.app.driver;
    notifications = await startNotifications(run.app.env.DBUS_SESSION_BUS_ADDRESS);
    assert.equal(await driver.executeScript('return window.innerWidth;'), kWidth);
    // A learner reads the navigation's labels with it expanded.
    await (await driver.findElement(By.css('[data-testid="sidebar"] .nav-toggle'))).click();
  });
  // Each step starts from the library, as a step before it that failed may have left a window
  // open: the learner closes it.
  beforeEach(async () => {
    if (driver) await closeLeftOpen(driver, ['study-settings', 'settings-window']);
  });
  after(async () => {
    notifications?.stop();
    await run?.stop();
    removeRoot(root);
  });

  test('English first: the texts each language is held against', async () => {
    english.nav = await texts(kNav);
    await openSettings('general');
    // The section is whole once the leaderboard choice, read from the back end, shows.
    await shown(driver, 'settings-leaderboard');
    english.settingsNav = await texts(kSettingsNav);
    english.general = await texts(kGeneral);
    await closeSettings();
    await studySettings();
    english.dialog = await texts(kDialog);
    english.notice = await saveStudySettings();
    assert.ok(english.nav.includes('Card Study'), JSON.stringify(english.nav));
    assert.ok(english.general.includes('Interface Language'), JSON.stringify(english.general));
    assert.equal(await driver.executeScript('return document.documentElement.lang;'), 'en');
  });

  for (const lang of kLanguages) {
    test(`${lang}: the navigation, a settings section, a dialog and a notice, all fitting`, async () => {
      await choose(lang);
      // At once: the window the choice was made in, and the page's own language.
      await expectIn(lang, 'the settings navigation', kSettingsNav, english.settingsNav);
      await expectIn(lang, 'the General section', kGeneral, english.general);
      assert.equal(await driver.executeScript('return document.documentElement.lang.slice(0, 2);'), lang);
      await assertFits(driver, `${lang} settings`, { within: '[data-testid="settings-window"]' });
      await screenshot(run.app, `settings-${lang}.png`);
      await closeSettings();

      await expectIn(lang, 'the navigation', kNav, english.nav);
      await assertFits(driver, `${lang} navigation`, { within: '[data-testid="sidebar"]' });
      await screenshot(run.app, `library-${lang}.png`);

      await studySettings();
      await expectIn(lang, 'the study settings dialog', kDialog, english.dialog);
      await assertFits(driver, `${lang} study settings`, { within: '[data-testid="study-settings"]' });
      const said = await saveStudySettings(async () => assertFits(driver, `${lang} notice`, { within: '[data-testid="notice"]' }));
      assert.ok(labelIn(lang, said, english.notice), `the notice is not in ${lang}: ${JSON.stringify(said)}`);
    });

    if (lang === 'ko') {
      test('ko: the test notification reaches the desktop in Korean', async () => {
        await openSettings('notifications');
        const send = await shown(driver, 'settings-notify-test');
        // The button sits below the section's fold, where the driver will not press it: the
        // learner scrolls to it and presses it. A pointer click there can land on a field the
        // scroll moved under it (a time field opens its own picker).
        await driver.executeScript('arguments[0].scrollIntoView({ block: "center" }); arguments[0].click();', send);
        const results = await shown(driver, 'settings-notify-results');
        await waitFor(async () => /local: /.test(await results.getText()), { ms: kMs, what: 'the local result of the test' });
        await waitFor(() => notifications.shown.length > 0, { ms: kMs, what: `the test notification (${await results.getText()})` });
        const [first] = notifications.shown;
        assert.ok(kHangul.test(first.summary) && kHangul.test(first.body), JSON.stringify(first));
        await assertFits(driver, 'ko notifications', { within: '[data-testid="settings-window"]' });
        await closeSettings();
      });
    }

    if (lang === 'ja') {
      test('ja: a restart opens the window in Japanese', async () => {
        run.app = await run.restart();
        driver = run.app.driver;
        await expectIn('ja', 'the navigation after a restart', kNav, english.nav);
        assert.equal(await driver.executeScript('return document.documentElement.lang;'), 'ja');
      });
    }
  }

  test('English again: every part as it was', async () => {
    await choose('en');
    assert.deepEqual(await texts(kSettingsNav), english.settingsNav);
    assert.deepEqual(await texts(kGeneral), english.general);
    await closeSettings();
    assert.deepEqual(await texts(kNav), english.nav);
    await studySettings();
    assert.deepEqual(await texts(kDialog), english.dialog);
    await press(Key.ESCAPE);
    await gone('study-settings');
    assert.equal(await driver.executeScript('return document.documentElement.lang;'), 'en');
  });
});
