// The subtitle panel's tools in the real program: "Translate with AI" through a scripted
// OpenAI-compatible provider on loopback, the Vocabulary tab's word list, and the media settings
// (study language and a section) stored and shown again after reopening the media.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { waitFor } from './support/launcher.mjs';
import { screenshot, setValue, shown, waitForText } from './support/page.mjs';
import { chatProvider, lastMessage, useChatProvider } from './support/chat-provider.mjs';
import { playerSession } from './support/player-session.mjs';

const kMs = 30000;

// Answers chat completions by numbering back the lines it was asked for, prefixed "[es] ".
const fakeProvider = () =>
  chatProvider((json) =>
    lastMessage(json)
      .split('\n')
      .slice(1)
      .map((l) => l.replace(/^(\d+): (.*)$/, '$1: [es] $2'))
      .join('\n'),
  );

describe('the subtitle panel tools', { timeout: 600000 }, () => {
  const session = playerSession({ name: 'player-tools', longSeconds: 15 });
  const { ids, call, open, seek, pause } = session;
  const provider = fakeProvider();
  let run;
  let driver;

  before(async () => {
    const port = await provider.listen();
    await session.start();
    ({ run, driver } = session);
    await useChatProvider(run.app, port);
  });
  after(async () => {
    await session.stop();
    await provider.close();
  });

  test('"Translate with AI" stores an AI track and shows it as the second line', async () => {
    await open('Lesson');
    await pause();
    await (await shown(driver, 'sp-translate')).click();
    await shown(driver, 'tr-dialog');
    await waitFor(async () => (await driver.executeScript(`return document.querySelectorAll('[data-testid="tr-language"] option').length`)) > 1, {
      ms: kMs,
      what: 'the languages',
    });
    await setValue(driver, 'tr-language', 'es');
    assert.match(await (await shown(driver, 'tr-dialog')).getText(), /Re-translate all 3 line\(s\) — 1 request\(s\)/);
    await (await shown(driver, 'tr-start')).click();
    await waitForText(driver, 'notice', /^Translated 3 of 3 lines\./, 60000).catch(async (e) => {
      const open = await driver.findElements(By.css('[data-testid="tr-dialog"]'));
      throw new Error(`${e.message}; the dialog shows ${open.length ? JSON.stringify(await open[0].getText()) : 'nothing'}; requests ${provider.requests.length}`);
    });
    assert.equal(provider.requests.length, 1);
    assert.equal(provider.requests[0].max_tokens, 512);
    const cues = await call('get_subtitles', { videoId: ids.Lesson });
    assert.deepEqual(cues.map((c) => c.text_secondary), ['[es] One', '[es] Two', '[es] Three']);
    const tracks = await call('list_subtitle_tracks', { videoId: ids.Lesson });
    const ai = tracks.find((t) => t.source === 'ai');
    assert.ok(ai && ai.lang === 'es' && ai.is_second, JSON.stringify(tracks));
    await seek(4.5);
    await waitForText(driver, 'player-subtitle-second', '[es] Two');
  });

  test('the Vocabulary tab lists the words of the media', async () => {
    await open('Lesson');
    await pause();
    await (await shown(driver, 'sp-tab-vocabulary')).click();
    const tab = await shown(driver, 'vocab-tab');
    await waitFor(async () => (await driver.executeScript(`return document.querySelectorAll('[data-testid="vocab-list"] li').length`)) > 0, {
      ms: 60000,
      what: 'the word list',
    }).catch(async (e) => {
      throw new Error(`${e.message}; the tab shows ${JSON.stringify(await tab.getText())}`);
    });
    assert.match(await (await shown(driver, 'vocab-list')).getText(), /two/i);
    await screenshot(run.app, 'panel-vocabulary.png');
    await (await shown(driver, 'sp-tab-subtitles')).click();
  });

  test('media settings store the study language and a section at the playhead', async () => {
    await open('Long');
    await pause();
    await seek(2);
    await (await shown(driver, 'sp-media-settings')).click();
    await waitForText(driver, 'ms-ms_info_title', 'Long');
    await waitFor(async () => (await driver.executeScript(`return document.querySelectorAll('[data-testid="ms-study-lang"] option').length`)) > 1, {
      ms: kMs,
      what: 'the languages',
    });
    await setValue(driver, 'ms-study-lang', 'fr');
    await waitFor(async () => (await call('resolve_study_lang', { videoId: ids.Long })) === 'fr', { ms: kMs, what: 'the study language' });
    await (await shown(driver, 'ms-section-add')).click();
    await waitFor(async () => (await call('list_video_sections', { videoId: ids.Long })).length === 1, { ms: kMs, what: 'the section' });
    const [section] = await call('list_video_sections', { videoId: ids.Long });
    assert.equal(section.title, 'New section');
    assert.ok(Math.abs(section.startMs - 2000) < 300, String(section.startMs));
    await (await shown(driver, 'ms-close')).click();

    await open('Lesson');
    await open('Long');
    await (await shown(driver, 'sp-media-settings')).click();
    await shown(driver, 'ms-section-0');
    assert.equal(await (await shown(driver, 'ms-section-title-0')).getAttribute('value'), 'New section');
    await waitFor(async () => (await (await shown(driver, 'ms-study-lang')).getAttribute('value')) === 'fr', { ms: kMs, what: 'the language shown' });
    await (await shown(driver, 'ms-close')).click();
  });

  test('closing the window ends the program with 0 and no sanitizer report', async () => {
    assert.equal(await run.app.close(), 0);
    const log = fs.readFileSync(path.join(run.app.artifacts, 'program.log'), 'utf8');
    assert.doesNotMatch(log, /ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:/);
  });
});
