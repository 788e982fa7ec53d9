// A word card made before any language model is set up: it waits, saying so and where to set one
// up, and never fails for it; once the learner has a provider, the worker analyses it. The card's
// back, made by the model too, says why it has no answer and offers Retry. The focus goes on from
// the word card's result and from Start Session. The worker's wait between passes is made short
// with the development build's VELLUMORA_ANALYSIS_WAIT_MS.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { chatProvider, systemText, useChatProvider } from './support/chat-provider.mjs';
import { waitFor } from './support/launcher.mjs';
import { absent, screenshot, shown, waitForFocus, waitForText } from './support/page.mjs';
import { playerSession } from './support/player-session.mjs';

const kMs = 60000;
const kWaiting = 'Waiting for a language model: choose a provider or download a chat model in Settings → AI. The card is analysed then.';

// The provider the learner sets up: an analysis of the prompt's saved item, else a card's answer.
const kAnswer = { definition: 'A sheltered place for boats.', contextual_meaning: 'Where the boats were.', example_sentences: ['The harbour was calm.'], categories: [], spoken_answer: 'A place for boats.' };
const provider = chatProvider((json) => {
  const item = /Saved item: (.*)/.exec(systemText(json))?.[1]?.trim();
  return JSON.stringify(item ? { entryKind: 'word', lemma: item.toLowerCase(), upos: 'NUM', lexicalFeatures: {}, occurrenceFeatures: {}, uncertainty: null } : kAnswer);
});

describe('a word card made before any model is set up', { timeout: 600000 }, () => {
  const session = playerSession({ name: 'card-analysis', longSeconds: 3, env: { VELLUMORA_ANALYSIS_WAIT_MS: '300' } });
  const { call, open, pause } = session;
  let run;
  let driver;
  let port;
  const config = () => path.join(run.app.home, '.config', 'vellumora');
  // No provider chosen and no local model: what a fresh install has.
  const noModel = () => fs.rmSync(path.join(config(), 'active_provider.json'), { force: true });

  before(async () => {
    port = await provider.listen();
    await session.start();
    ({ run, driver } = session);
    noModel();
  });
  after(async () => {
    await session.stop();
    await provider.close();
  });

  test('waits for a model in words, never fails for it, and is analysed once a provider is set up', async () => {
    await open('Lesson');
    await pause();
    const [line] = await call('get_subtitles', { videoId: session.ids.Lesson });
    await (await shown(driver, `sp-detail-${line.id}`)).click();
    await (await shown(driver, 'va-card-open')).click();
    await (await shown(driver, 'va-card-word-0')).click();
    await (await shown(driver, 'va-card-create')).click();
    await waitForText(driver, 'va-card-notice', 'Card created for “One”.', kMs);
    // Create is gone with the form: the learner goes on from Close.
    await waitForFocus(driver, 'va-card-close');

    await waitForText(driver, 'va-card-analysis', kWaiting, kMs);
    const badge = await shown(driver, 'va-card-analysis');
    assert.equal(await badge.getAttribute('data-state'), 'pending');
    assert.equal(await badge.getAttribute('data-waiting'), 'model');
    await screenshot(run.app, 'analysis-waiting.png');
    // Many passes of the worker later, it still waits rather than failing.
    const one = async () => (await call('vocab_list_all_cards')).find((c) => c.targetWord === 'One' || c.targetWord === 'one');
    await new Promise((ok) => setTimeout(ok, 3000));
    assert.equal((await one())?.analysisState, 'pending');
    await waitForText(driver, 'va-card-analysis', kWaiting);

    await useChatProvider(run.app, port);
    await (await shown(driver, 'va-card-review', kMs)).click();
    await shown(driver, 'analysis-dialog');
    await waitFor(async () => (await (await shown(driver, 'analysis-lemma')).getAttribute('value')) === 'one', { ms: kMs, what: 'the proposed lemma' });
    assert.ok(provider.requests.length > 0);
    await (await shown(driver, 'analysis-close')).click();
    await waitFor(() => absent(driver, 'analysis-dialog'), { ms: kMs, what: 'the dialog to close' });
    await session.closeDialogs();
  });

  test("a card made in study: Start Session puts the focus on the card, and its back's failure offers Retry", async () => {
    noModel();
    await (await driver.findElement(By.css('.back-to-library'))).click();
    await shown(driver, 'library-frame');
    await (await shown(driver, 'nav-card-study')).click();
    await (await shown(driver, 'study-new-card')).click();
    await (await shown(driver, 'new-card-word')).sendKeys('harbour');
    await (await shown(driver, 'new-card-sentence')).sendKeys('The boats left the harbour.');
    await (await shown(driver, 'new-card-save')).click();
    await waitFor(() => absent(driver, 'new-card-form'), { ms: kMs, what: 'the form to close' });

    // The back is made by the model too: without one, the reason is told in place, with Retry.
    await (await shown(driver, 'study-start')).click();
    await shown(driver, 'study-card');
    await waitForFocus(driver, 'study-reveal');
    await session.press(' ');
    await waitForText(driver, 'study-answer', /^No answer could be made for this card\. No language model is set up: .* Retry$/, kMs);
    const harbour = async () => (await call('vocab_list_all_cards')).find((c) => c.targetWord === 'harbour');
    assert.equal((await harbour())?.analysisState, 'pending');

    await useChatProvider(run.app, port);
    await (await shown(driver, 'study-answer-retry')).click();
    await waitForText(driver, 'study-answer', /place for boats/, kMs);
    await waitFor(async () => (await harbour())?.analysisState === 'proposed', { ms: kMs, what: 'the waiting card analysed' });
    await (await shown(driver, 'study-end')).click();
    await shown(driver, 'study-idle');
  });
});
