// Every view in the learner's own language, at a 1,280 px window: the settings' General and AI
// sections (the key fields with their placeholders), the player with an opened lesson and its
// subtitle panel (a line with a word longer than the panel, its lines chosen, a line's details,
// each tab), the assistant panel over the player (empty, with an answer, its settings page) and
// over a card in card study, card study (the new card form, a session's front, its back with the
// answer's Retry beside the ratings, then with the answer, and its end), the card browser (the
// card editor, the bulk actions, the deck manager), each dashboard tab, and the celebrations and
// notices of what the session earned, checked in English, Korean, Chinese, Japanese and Italian
// with the fit checker: nothing cut, nothing out of its box, no control over another, no list
// scrolling sideways. Korean keeps its words whole at a line's end, which Chinese and Japanese
// must not. Each view's drawn text is measured in every language and the languages are printed
// longest first, so a reader sees which language a view has to make room for.
//
// `invoke` only sets up state (the provider, a card for each session); the views are reached
// with clicks and keys.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { chatProvider, chooseChatProvider, useChatProvider } from './support/chat-provider.mjs';
import { createRoot, removeRoot, waitFor } from './support/launcher.mjs';
import { assertFits } from './support/overflow.mjs';
import { absent, byTestId, clickOn, closeLeftOpen, screenshot, shown } from './support/page.mjs';
import { playerSession } from './support/player-session.mjs';
import { repaired } from './support/repairs.mjs';

const kMs = 30000;
const kWidth = 1280;
const kLanguages = ['en', 'ko', 'zh', 'ja', 'it'];
// The assistant button's tooltip: the cloud provider and its model, with "Chat", in each language.
const kButtonTitle = {
  en: 'OpenAI · fake-model Chat',
  ko: 'OpenAI · fake-model 채팅',
  zh: 'OpenAI · fake-model 聊天',
  ja: 'OpenAI · fake-model チャット',
  it: 'Chat con OpenAI · fake-model',
};
// A subtitle line's word longer than the panel is wide.
const kLongWord = 'Donaudampfschifffahrtselektrizitätenhauptbetriebswerkbauunterbeamtengesellschaft';
// A view shows the language's own script somewhere; Italian is told by the page's language alone.
const kScript = { ko: /\p{Script=Hangul}/u, zh: /\p{Script=Han}/u, ja: /[\p{Script=Hiragana}\p{Script=Katakana}]/u };

// The width in pixels of all the text drawn within `within`: every line box of every text node
// that shows, summed. Longer labels in a language make it larger, wrapped or not.
const kTextWidth = `
const roots = [...document.querySelectorAll(arguments[0])];
let width = 0;
for (const root of roots) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!/\\p{L}|\\p{N}/u.test(n.textContent) || n.parentElement.closest('svg')) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    for (const r of range.getClientRects()) width += r.width;
  }
}
return Math.round(width);
`;

describe('every view fits in the learner’s language', { timeout: 900000 }, () => {
  const root = createRoot();
  // The model writes a card's answer as the card asks (the card's words stay English, the
  // language being learnt) and answers anything else in a line. Its first answer for each card
  // is no answer card at all, so the card's back offers Retry.
  const answered = new Set();
  const provider = chatProvider((json) => {
    const word = /answer card for the target word "([^"]+)"/.exec(json.messages.map((m) => String(m.content ?? '')).join('\n'))?.[1];
    if (!word) return 'A short answer.';
    if (!answered.has(word)) {
      answered.add(word);
      return 'Sorry, I cannot write that card.';
    }
    return JSON.stringify({
      definition: 'A sheltered stretch of water where ships and boats stay safely.',
      contextual_meaning: `The place the ferry sailed out of: the ${word}.`,
      example_sentences: [`The ${word} was calm at night.`, `We walked along the ${word} after lunch.`],
      categories: ['travel'],
      spoken_answer: `${word}: a sheltered place for boats.`,
    });
  });
  const session = playerSession({ name: 'languages-views', longSeconds: 5, root });
  let run;
  let driver;
  // Each language's session studies the card of its own deck; every language sees all four.
  const decks = {};
  // The drawn text's width of each view, by language.
  const widths = {};

  const click = (id) => clickOn(driver, id);
  const press = (...keys) => driver.actions().sendKeys(...keys).perform();
  const gone = (id) => waitFor(async () => absent(driver, id), { ms: kMs, what: `${id} to close` });
  const shownCss = (css) => waitFor(async () => (await driver.findElements(By.css(css)))[0], { ms: kMs, what: css });

  // Checks that everything in `within` fits once it has settled (nothing busy, its text the same
  // over half a second), and notes how wide its text is in `lang`.
  const fits = async (lang, view, within, options = {}) => {
    let width = 0;
    let last = -1;
    await waitFor(
      async () => {
        const busy = await driver.executeScript(
          'return [...document.querySelectorAll(arguments[0])].some((r) => r.querySelector(\'[aria-busy]:not([aria-busy="false"])\'));',
          within,
        );
        [last, width] = [width, busy ? 0 : await driver.executeScript(kTextWidth, within)];
        return width > 0 && width === last;
      },
      { ms: kMs, every: 500, what: `${view} to settle` },
    );
    (widths[view] ??= {})[lang] = width;
    if (kScript[lang]) {
      const shownText = await driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((r) => r.innerText).join(" ");', within);
      assert.match(shownText, kScript[lang], `${view} shows nothing in ${lang}`);
    }
    await assertFits(driver, `${lang}: ${view}`, { within, ...options });
  };
  // Korean keeps its words whole at a line's end (where the window once broke "게/시해요",
  // "섀/도잉을"); Chinese and Japanese break between their characters, and the others need not say.
  const wordsKeptWhole = async (lang, view, css) => {
    const breaks = await driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => getComputedStyle(e).wordBreak);', css);
    assert.ok(breaks.length > 0, `${view}: nothing matches ${css}`);
    assert.deepEqual(new Set(breaks), new Set([lang === 'ko' ? 'keep-all' : 'normal']), `${view} in ${lang}`);
  };

  const openSettings = async (section) => {
    await click('nav-settings');
    await click(`settings-nav-${section}`);
    return shown(driver, `settings-section-${section}`);
  };
  const closeSettings = async () => {
    await press(Key.ESCAPE);
    await gone('settings-window');
  };
  // The learner picks the language in Settings → General (a click on the option chooses it,
  // without the toolkit's pop-up list, which the driver cannot reach).
  const choose = async (lang) => {
    await openSettings('general');
    const select = await shown(driver, 'settings-ui-language');
    await select.findElement(By.css(`option[value="${lang}"]`)).click();
    await waitFor(async () => (await select.getAttribute('value')) === lang, { ms: kMs, what: `${lang} chosen` });
    await waitFor(async () => (await driver.executeScript('return document.documentElement.lang.slice(0, 2);')) === lang, {
      ms: kMs,
      what: `the page in ${lang}`,
    });
    await shown(driver, 'settings-leaderboard');
  };
  // The library's list of media, from the player or from another view of the library's frame.
  const toLibrary = async () => {
    const back = await driver.findElements(By.css('.back-to-library'));
    if (back.length) await clickOn(driver, back[0]);
    await click('nav-player');
    await shown(driver, 'lib-row-Lesson');
  };
  const openPanel = async () => {
    if (await absent(driver, 'assistant-panel')) await click('assistant-button');
    await waitFor(async () => (await (await shown(driver, 'assistant-status')).getAttribute('data-readiness')) === 'ready', {
      ms: kMs,
      what: 'the assistant to be ready',
    });
  };
  const closePanel = async () => {
    await click('assistant-button');
    await gone('assistant-panel');
  };
  // Asks the assistant one question from its box and waits for the answer.
  const ask = async (question) => {
    const before = (await driver.findElements(byTestId('assistant-msg-assistant'))).length;
    const box = await shown(driver, 'assistant-input');
    await box.sendKeys(question, Key.ENTER);
    await waitFor(async () => (await driver.findElements(byTestId('assistant-msg-assistant'))).length > before, { ms: 60000, what: 'the answer' });
    await waitFor(async () => absent(driver, 'assistant-stop'), { ms: kMs, what: 'the answer to end' });
  };

  before(async () => {
    // The window as a learner left it at 1,280 px wide: the program opens it at that size again.
    const data = path.join(root, 'home', '.local', 'share', 'com.vellumora.player');
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, '.window-state.json'), JSON.stringify({ main: { x: 0, y: 0, width: kWidth, height: 800, maximized: false } }));
    const port = await provider.listen();
    chooseChatProvider(path.join(root, 'home'), port);
    await session.start();
    ({ run, driver } = session);
    assert.equal(await driver.executeScript('return window.innerWidth;'), kWidth);
    await useChatProvider(run.app, port);
    // Facts mined after each answer would be requests of their own in between.
    await driver.executeScript("window.localStorage.setItem('auto_memory', 'false');");
    for (const lang of kLanguages) {
      decks[lang] = await session.call('vocab_deck_create', { name: `Harbours ${lang}` });
      await session.call('vocab_add_manual_card', {
        targetWord: `harbour${lang}`,
        sentence: `The ferry left the harbour${lang} at dawn.`,
        userNote: '',
        deckId: decks[lang],
        cardTypeId: null,
        mediaFile: null,
        mediaKind: null,
      });
    }
    // The lesson's last line holds a word longer than the subtitle panel.
    const cues = await session.call('get_subtitles', { videoId: session.ids.Lesson });
    const last = cues[cues.length - 1];
    await session.call('update_subtitle', { subtitleId: last.id, text: `Three ${kLongWord}`, startTime: last.start_time, endTime: last.end_time, speaker: null });
    // The library's word on the media just added stands over the first pictures for a few
    // seconds and then goes by itself: the learner waits for it.
    await gone('library-toast');
  });
  // A step that failed half-way may have left a window or the assistant panel open: the learner
  // closes it.
  beforeEach(async () => {
    if (!driver) return;
    const dialogs = await session.closeDialogs();
    if (dialogs) repaired('covers', `${dialogs} dialog(s) left open by the step before, closed with Escape`);
    await closeLeftOpen(driver, ['settings-window', 'assistant-panel']);
  });
  after(async () => {
    const lines = Object.entries(widths).map(([view, byLang]) => {
      const order = Object.entries(byLang).sort((a, b) => b[1] - a[1]);
      return `${view}: ${order.map(([l, w]) => `${l} ${w}`).join(', ')}`;
    });
    if (run?.app && lines.length) {
      fs.writeFileSync(path.join(run.app.artifacts, 'text-widths.txt'), `${lines.join('\n')}\n`);
      console.log(`drawn text width in px, longest first:\n${lines.join('\n')}`);
    }
    await session.stop();
    await provider.close();
    removeRoot(root);
  });

  for (const lang of kLanguages) {
    test(`${lang}: the player and its panels, card study, the card browser and the dashboard fit`, async () => {
      await toLibrary();
      await choose(lang);
      await fits(lang, 'the settings window', '[data-testid="settings-window"]');
      await wordsKeptWhole(lang, "the General section's lines", '[data-testid="settings-section-general"] p');
      await screenshot(run.app, `${lang}-settings.png`);
      // The AI section: a card per provider, the OpenAI key set (its field asks for a new key).
      await click('settings-nav-ai');
      await shown(driver, 'settings-ai-key-openai');
      await fits(lang, "the settings' AI section", '[data-testid="settings-window"]');
      await screenshot(run.app, `${lang}-settings-ai.png`);
      await closeSettings();

      // The player with the lesson open at its second line, picked in the panel.
      await session.open('Lesson');
      await session.pause();
      const rows = await driver.findElements(By.css('[data-testid="sp-list"] [data-testid^="sp-cue-"]'));
      assert.ok(rows.length >= 2, `the panel lists ${rows.length} lines`);
      // Its time, not its words, which open a word's menu.
      await clickOn(driver, await rows[1].findElement(By.css('.muted span')));
      await waitFor(async () => (await session.time()) >= 3.9, { ms: kMs, what: 'the seek to the second line' });
      await fits(lang, 'the player with its subtitle panel', '[data-testid="player-frame"]', { scrollsDown: '[data-testid="sp-list"]' });
      await screenshot(run.app, `${lang}-player.png`);
      // Every line chosen: the selection's actions.
      await click('sp-select-all');
      await shown(driver, 'sp-selection-bar');
      await fits(lang, 'the subtitle panel with lines chosen', '[data-testid="view-subtitle-panel"]');
      await click('sp-select-all');
      await gone('sp-selection-bar');
      // A line's details.
      await clickOn(driver, await rows[1].findElement(By.css('[data-testid^="sp-detail-"]')));
      await shown(driver, 'cue-detail');
      await fits(lang, "the subtitle panel's line details", '[data-testid="view-subtitle-panel"]');
      await wordsKeptWhole(lang, "the line details' pronunciation", '[data-testid="cd-takes-empty"]');
      await click('cd-back');
      await gone('cue-detail');
      for (const tab of ['vocabulary', 'notes', 'entities']) {
        await click(`sp-tab-${tab}`);
        await waitFor(async () => (await (await shown(driver, `sp-tab-${tab}`)).getAttribute('aria-selected')) === 'true', { ms: kMs, what: `the ${tab} tab` });
        // The lesson's words and how many of them the learner knows come when they are worked out.
        if (tab === 'vocabulary') for (const id of ['vocab-word-one', 'vocab-coverage-pct']) await shown(driver, id, 60000);
        await fits(lang, `the subtitle panel's ${tab} tab`, '[data-testid="view-subtitle-panel"]');
      }
      await click('sp-tab-subtitles');

      // The assistant over the player: its button names the model that answers (the provider chosen
      // in the settings file before the program started), then the panel empty, with an answer,
      // and its settings page.
      assert.equal(await (await shown(driver, 'assistant-button')).getAttribute('title'), kButtonTitle[lang]);
      await openPanel();
      // The conversation held in the language before is still there: the learner starts anew.
      if (lang !== kLanguages[0]) await (await shown(driver, 'assistant-input')).sendKeys('/clear', Key.ENTER);
      await shown(driver, 'assistant-empty');
      await fits(lang, 'the assistant panel over the player, empty', '[data-testid="assistant-panel"]');
      await wordsKeptWhole(lang, 'the assistant panel', '[data-testid="assistant-empty"]');
      await ask('What does the second line mean?');
      await fits(lang, 'the assistant panel over the player, with an answer', '[data-testid="assistant-panel"]');
      await fits(lang, 'the player with the assistant panel open', '[data-testid="player-frame"]');
      await screenshot(run.app, `${lang}-player-assistant.png`);
      await click('assistant-settings-open');
      await shown(driver, 'assistant-settings');
      await fits(lang, "the assistant panel's settings", '[data-testid="assistant-panel"]');
      await click('assistant-back');
      await closePanel();

      // Card study, on this language's deck.
      await toLibrary();
      await click('nav-card-study');
      await shown(driver, 'study-idle');
      // The list of decks fills in once the view has read them.
      const deckOption = await waitFor(
        async () => (await (await shown(driver, 'study-deck')).findElements(By.css(`option[value="d:${decks[lang]}"]`)))[0],
        { ms: kMs, what: `the ${lang} deck in the list` },
      );
      await deckOption.click();
      await waitFor(async () => (await (await shown(driver, 'study-start')).getAttribute('disabled')) === null, { ms: kMs, what: 'the counts to load' });
      await fits(lang, 'card study before a session', '[data-testid="view-card-study"]');
      await click('study-new-card');
      const form = await shown(driver, 'new-card-form');
      await fits(lang, 'the new card form', '[data-testid="view-card-study"]');
      // Its Cancel, beside Save at its foot.
      await clickOn(driver, await form.findElement(By.xpath('./div[contains(@class, "vstudy-row")][last()]/button[not(@type="submit")]')));
      await gone('new-card-form');
      await click('study-start');
      const card = await shown(driver, 'study-card');
      await waitFor(async () => (await card.getAttribute('data-side')) === 'front', { ms: kMs, what: 'the card on its front' });
      await fits(lang, 'a card study session, front', '[data-testid="view-card-study"]');

      await openPanel();
      await fits(lang, 'the assistant panel over a card, empty', '[data-testid="assistant-panel"]');
      await ask('Is there another word for this?');
      await fits(lang, 'the assistant panel over a card, with an answer', '[data-testid="assistant-panel"]');
      await fits(lang, 'a card study session with the assistant panel open', '[data-testid="library-frame"]');
      await closePanel();

      await driver.executeScript('document.activeElement?.blur(); document.body.focus();');
      await press(Key.SPACE);
      await waitFor(async () => (await card.getAttribute('data-side')) === 'back', { ms: kMs, what: 'the back' });
      // The first answer could not be made: the back says so, with Retry beside the ratings.
      await shown(driver, 'study-answer-retry', 60000);
      await fits(lang, 'a card study session, back, with Retry', '[data-testid="view-card-study"]', { apart: ['[data-testid="study-answer"]', '.vstudy-ratings'] });
      await screenshot(run.app, `${lang}-study-back-retry.png`);
      await click('study-answer-retry');
      await waitFor(async () => (await (await shown(driver, 'study-answer')).getText()).includes('sheltered stretch of water'), {
        ms: 60000,
        what: "the model's answer on the back",
      });
      await fits(lang, 'a card study session, back', '[data-testid="view-card-study"]');
      await press('4');
      await shown(driver, 'study-complete');
      await fits(lang, 'a card study session, complete', '[data-testid="view-card-study"]');
      await click('study-done');
      await shown(driver, 'study-idle');

      // The card browser, with every card chosen (its bulk actions) and its deck manager.
      await click('vstudy-tab-browse');
      await shownCss('[data-testid="study-browse"] table[aria-busy="false"]');
      await fits(lang, 'the card browser', '[data-testid="view-card-study"]');
      // A card in the editor, tab by tab.
      await click(`browse-edit-harbour${lang}`);
      for (const tab of ['front', 'back', 'organize']) {
        await click(`editor-tab-${tab}`);
        await waitFor(async () => (await (await shown(driver, `editor-tab-${tab}`)).getAttribute('aria-selected')) === 'true', { ms: kMs, what: `the editor's ${tab} tab` });
        await fits(lang, `the card editor's ${tab} tab`, '[data-testid="card-editor"]');
      }
      await press(Key.ESCAPE);
      await gone('card-editor');
      await click('browse-select-page');
      await shown(driver, 'browse-selected');
      await fits(lang, 'the card browser with cards chosen', '[data-testid="view-card-study"]');
      await click('browse-manage');
      await fits(lang, "the card browser's deck manager", '[data-testid="view-card-study"]');
      await click('browse-manage');
      await clickOn(driver, await driver.findElement(By.css('[data-testid="browse-selected"] + button')));
      await gone('browse-selected');
      await click('vstudy-tab-study');

      // The dashboard, tab by tab.
      await click('nav-dashboard');
      for (const tab of ['overview', 'vocabulary', 'sentences', 'progress']) {
        await click(`dashboard-tab-${tab}`);
        await waitFor(async () => (await (await shown(driver, `dashboard-tab-${tab}`)).getAttribute('aria-selected')) === 'true', { ms: kMs, what: `the ${tab} tab` });
        if (tab === 'progress') {
          // The tab reads the learner's progress afresh: the session's experience shows, and with
          // it what it earned (a new level, a badge) is celebrated, which the learner closes.
          const { xp } = await session.call('progression_status', {});
          const total = new RegExp(`(^|\\D)${new Intl.NumberFormat(lang).format(xp)}(\\D|$)`);
          const shownTotal = async () => {
            const [line] = await driver.findElements(By.css('[data-testid="dashboard-level"] + span'));
            return line ? line.getText() : '';
          };
          await waitFor(async () => total.test(await shownTotal()), {
            ms: kMs,
            what: `${xp} XP in the progress tab`,
          });
        }
        await fits(lang, `the dashboard's ${tab} tab`, '[data-testid="view-dashboard"]');
        if (tab === 'vocabulary') {
          // The recent words' states and the charts' days in the language, not as they are stored.
          const shownTexts = (css) => driver.executeScript('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', css);
          const states = await shownTexts('[data-testid="dashboard-vocab-recent"] [data-state]');
          assert.ok(states.length > 0, 'no recent words');
          if (lang !== 'en') assert.deepEqual(states.filter((s) => ['New', 'Learning', 'Review', 'Relearning'].includes(s)), [], `${lang}: ${states}`);
          const days = await shownTexts('[data-testid="dashboard-vocab-reviews"] .recharts-xAxis-tick-labels text');
          assert.ok(days.length > 0 && !days.some((d) => /\d{4}-\d{2}-\d{2}/.test(d)), `${lang}: ${days}`);
        }
      }
      // One celebration at a time, each closed with Escape.
      for (let seen = 0; !(await absent(driver, 'celebration')); seen++) {
        assert.ok(seen < 8, 'the celebrations do not end');
        const said = await (await shown(driver, 'celebration')).getText();
        await fits(lang, 'a celebration', '[data-testid="celebration"]');
        await press(Key.ESCAPE);
        await waitFor(async () => (await absent(driver, 'celebration')) || (await (await shown(driver, 'celebration')).getText()) !== said, {
          ms: kMs,
          what: 'the celebration to close',
        });
      }
      // A reward the session earned is told in a notice, in the language; the learner closes it.
      if (!(await absent(driver, 'notice'))) {
        await fits(lang, 'a notice of a reward', '[data-testid="notice"]');
        await clickOn(driver, await (await shown(driver, 'notice')).findElement(By.css('button')));
        await gone('notice');
      }
      await click('nav-player');
    });
  }
});
