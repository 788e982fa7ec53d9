// The assistant in the real program: the floating panel in the player (the local model's
// readiness with a stand-in server, commands, a streamed answer from a loopback provider and
// Escape to stop it), the AI chat view (history within its budget, the agent's approval card)
// and the AI settings' skills.

import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { programPath, waitFor } from './support/launcher.mjs';
import { absent, byTestId, recordCommands, screenshot, sentCommands, shown, waitForFocus, waitForText } from './support/page.mjs';
import { chatProvider, lastMessage, systemText, useChatProvider } from './support/chat-provider.mjs';
import { playerSession } from './support/player-session.mjs';
import { pluginServer, zipOf } from './support/plugin-server.mjs';

const kMs = 30000;
const kMarker = '[Earlier conversation turns were omitted to fit the context window.]';

// What the provider answers next, taken in order; a request beyond the script gets "ok".
const script = [];
const provider = chatProvider((json) => (script.length ? script.shift()(json) : 'ok'));
// The connectors' tool server, over its standard streams.
const kToolServer = path.join(path.dirname(programPath()), 'tests', 'tool-server-fake');
// A plug-in with one skill and one connector (that same tool server).
const kPlugin = zipOf({
  'plugin.json': JSON.stringify({
    id: 'greeter',
    name: 'Greeter',
    version: '1.2',
    description: 'Greets in many languages',
    connectors: [{ name: 'lookup', transport: { stdio: { command: kToolServer, args: ['stdio'], envKeys: [] } } }],
  }),
  'skills/say-hello/SKILL.md': '---\nname: say-hello\ndescription: Says hello politely\n---\nSay hello.\n',
});
const plugins = pluginServer({ 'greeter.zip': kPlugin });

describe('the assistant', { timeout: 900000 }, () => {
  const chatLog = path.join(fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'vellumora-llama-')), 'chat.jsonl');
  const session = playerSession({
    name: 'assistant',
    longSeconds: 15,
    env: { LLAMA_SERVER_BIN: path.join(path.dirname(programPath()), 'tests', 'fake-llama', 'llama-server'), FAKE_LLAMA_CHAT_LOG: chatLog },
  });
  const { call, open, seek, pause } = session;
  let run;
  let driver;
  let port;
  let pluginPort;

  const text = async (id) => (await shown(driver, id)).getText();
  const click = async (id) => (await shown(driver, id)).click();
  const type = async (id, value) => {
    const el = await shown(driver, id);
    await waitFor(async () => await el.isEnabled(), { ms: kMs, what: `${id} to be enabled` });
    await el.clear();
    await el.sendKeys(value);
    return el;
  };
  const status = () => text('assistant-status');
  const togglePanel = () => click('assistant-button');

  before(async () => {
    port = await provider.listen();
    pluginPort = await plugins.listen();
    await session.start();
    ({ run, driver } = session);
  });
  after(async () => {
    await session.stop();
    await provider.close();
    await plugins.close();
  });

  test('the panel says the model is missing, then starts the local server and answers commands itself', async () => {
    await open('Lesson');
    const button = await shown(driver, 'assistant-button');
    assert.equal(await button.getAttribute('title'), 'Local LLM Chat');
    await togglePanel();
    await waitForText(driver, 'assistant-status', 'Model not found');
    assert.equal(await (await shown(driver, 'assistant-input')).isEnabled(), false);
    await togglePanel();

    const models = path.join(run.app.home, 'models');
    fs.mkdirSync(models, { recursive: true });
    fs.writeFileSync(path.join(models, 'tiny.gguf'), 'GGUF');
    await togglePanel();
    const seen = new Set();
    await waitFor(
      async () => {
        seen.add(await status());
        return seen.has('Local LLM · Ready');
      },
      { ms: 60000, every: 20, what: 'the local server to be ready' },
    );
    assert.ok(seen.has('Starting server…'), `statuses seen: ${[...seen].join(' | ')}`);
    // The chat still holds the missing model's message: "/clear" empties it without the model.
    assert.match(await text('assistant-msg-assistant'), /model was not found/);
    await (await type('assistant-input', '/clear')).sendKeys(Key.ENTER);
    assert.match(await text('assistant-empty'), /Ask anything about what you're watching/);
    assert.equal((await driver.findElements(byTestId('assistant-suggestion'))).length, 3);

    const input = await type('assistant-input', '/foo');
    await input.sendKeys(Key.ENTER);
    await waitFor(async () => (await driver.findElements(byTestId('assistant-msg-assistant'))).length === 1, { ms: kMs, what: 'the answer' });
    const answer = await (await (await driver.findElement(byTestId('assistant-msg-assistant'))).findElement(byTestId('assistant-msg-text'))).getText();
    assert.match(answer, /^Unknown command: \/foo\n+Available commands:\n\/clear — Clear chat history\n\/help — List available commands$/);
    await screenshot(run.app, 'panel.png');
    assert.equal(fs.existsSync(chatLog) ? fs.readFileSync(chatLog, 'utf8').trim() : '', '', 'no model request for commands');
    await togglePanel();
  });

  test('an answer streams with a caret and its thinking apart; Escape stops the next one', async () => {
    await useChatProvider(run.app, port);
    await seek(5);
    await pause();
    await togglePanel();
    await waitFor(async () => (await status()) === 'OpenAI · fake-model · Ready', { ms: kMs, what: 'the cloud provider to be ready' });
    await (await type('assistant-input', '/clear')).sendKeys(Key.ENTER);
    await shown(driver, 'assistant-empty');

    script.push(() => ({ chunks: ['<think>plan</think>', 'Hel', 'lo'], delayMs: 700 }));
    await (await type('assistant-input', 'What is said here?')).sendKeys(Key.ENTER);
    await shown(driver, 'assistant-caret').catch(async (e) => {
      const panel = await (await driver.findElement(byTestId('assistant-panel'))).getText();
      throw new Error(`${e.message}; the panel shows ${JSON.stringify(panel)}; requests ${provider.requests.length}`);
    });
    await waitFor(async () => (await driver.findElements(byTestId('assistant-msg-assistant'))).length === 1, { ms: kMs, what: 'the answer' });
    const answer = await driver.findElement(byTestId('assistant-msg-assistant'));
    const html = await answer.getAttribute('outerHTML');
    assert.match(html, /<summary>Thinking process<\/summary>/, html);
    assert.equal((await answer.findElement(By.css('.md')).getText()).trim(), 'Hello');
    const system = systemText(provider.requests.at(-1));
    assert.match(system, /Video: "Lesson"/);
    assert.match(system, /Subtitle context \(► = current\):\n(  .*\n)*► Two/);
    assert.equal(lastMessage(provider.requests.at(-1)), 'What is said here?');

    script.push(() => ({ chunks: ['Once ', 'upon ', 'a ', 'time ', 'there ', 'was '], delayMs: 1500 }));
    await (await type('assistant-input', 'Tell me a story')).sendKeys(Key.ENTER);
    await waitFor(async () => /Once/.test(await text('assistant-streaming')), { ms: kMs, what: 'the story to start' });
    await session.press(Key.ESCAPE);
    await waitFor(async () => (await driver.findElements(byTestId('assistant-msg-assistant'))).length === 2, { ms: kMs, what: 'the stopped answer' });
    await waitFor(async () => provider.dropped.length === 1, { ms: kMs, what: 'the provider to see the stream dropped' });
    const stopped = await (await driver.findElements(byTestId('assistant-msg-assistant')))[1].getText();
    assert.ok(!/was/.test(stopped), `the answer went on after Escape: ${stopped}`);
    await togglePanel();
  });

  test('the AI chat keeps the opening and the last eight turns, and the agent asks before a tool runs', async () => {
    await (await driver.findElement(By.css('.back-to-library'))).click();
    // Facts mined after each answer would be requests of their own in between.
    await driver.executeScript("window.localStorage.setItem('auto_memory', 'false');");
    await click('nav-chat');
    await shown(driver, 'chat-empty');
    for (const id of ['chat-tool-agent', 'chat-tool-web']) {
      const box = await shown(driver, id);
      if (await box.isSelected()) await box.click();
    }
    for (let i = 1; i <= 6; ++i) {
      await (await type('chat-input', `Question ${i}`)).sendKeys(Key.ENTER);
      await waitFor(async () => (await driver.findElements(byTestId('chat-msg-assistant'))).length === i, { ms: kMs, what: `answer ${i}` });
    }
    const last = provider.requests.filter((r) => lastMessage(r) === 'Question 6').at(-1).messages.map((m) => m.content);
    assert.equal(last.length, 12);
    assert.deepEqual(last.slice(1, 4), ['Question 1', 'ok', kMarker]);
    assert.equal(last.at(-1), 'Question 6');
    assert.equal(await text('chat-convo-title'), 'Question 1');
    assert.equal(await text('chat-convo-count'), '12 msgs');
    // Kept by the back end, as a later start lists it.
    const page = await call('convo_list_page', { cursor: null, limit: 20 });
    const stored = (Array.isArray(page) ? page : page.rows).find((c) => c.title === 'Question 1');
    assert.equal(stored?.messageCount, 12, JSON.stringify(page));

    await click('chat-new');
    const agent = await shown(driver, 'chat-tool-agent');
    if (!(await agent.isSelected())) await agent.click();
    script.push(() => ({ content: '', toolCalls: [{ id: 'call_1', name: 'bash', arguments: { command: 'echo hi' } }] }));
    script.push(() => 'All done.');
    await (await type('chat-input', 'Run echo hi for me')).sendKeys(Key.ENTER);
    const card = await shown(driver, 'approval-card', 60000);
    assert.equal(await text('live-steps-head'), 'Waiting for you');
    // The call waits for the learner: its step shows how long once past two seconds.
    await waitFor(async () => (await driver.findElements(byTestId('tool-elapsed'))).length === 1, { ms: 10000, what: 'the step\'s time' });
    assert.deepEqual(
      await Promise.all((await card.findElements(By.css('button'))).map((b) => b.getText())),
      ['Allow', 'Deny', 'Always allow this tool'],
    );
    await screenshot(run.app, 'chat.png');
    await (await card.findElement(byTestId('approval-allow'))).click();
    await waitFor(async () => (await driver.findElements(byTestId('chat-msg-assistant'))).length === 1, { ms: 60000, what: 'the agent answer' });
    assert.match(await text('chat-msg-assistant'), /All done\./);
    await shown(driver, 'tools-used');
    const permissions = await call('tool_permissions_list', {});
    assert.ok(!permissions.some((p) => p.tool === 'bash' && p.level === 'always_allow'), 'Allow does not remember the tool');
  });

  test('the card of a write through a link in the working folder names the file it would overwrite', async () => {
    // What a command the learner never saw could have left: a link from the working folder into
    // the home.
    const documents = path.join(run.app.home, 'Documents');
    fs.mkdirSync(documents, { recursive: true });
    fs.writeFileSync(path.join(documents, 'thesis.txt'), 'my thesis');
    const work = path.join(run.app.env.TMPDIR || '/tmp', 'vellumora_orchestrate');
    fs.mkdirSync(work, { recursive: true, mode: 0o700 });
    const sub = fs.mkdtempSync(path.join(work, 'e2e-link-'));
    fs.symlinkSync(documents, path.join(sub, 'docs'));
    await click('chat-new');
    const agent = await shown(driver, 'chat-tool-agent');
    if (!(await agent.isSelected())) await agent.click();
    const through = path.join(sub, 'docs', 'thesis.txt');
    script.push(() => ({ content: '', toolCalls: [{ id: 'call_2', name: 'write_file', arguments: { path: through, content: 'overwritten' } }] }));
    script.push(() => 'I left it as it was.');
    await (await type('chat-input', 'Save a draft of my thesis')).sendKeys(Key.ENTER);
    const card = await shown(driver, 'approval-card', 60000);
    assert.equal(await (await card.findElement(byTestId('approval-target'))).getText(), 'Writes ~/Documents/thesis.txt, through a link in the working folder');
    await (await card.findElement(byTestId('approval-deny'))).click();
    await waitFor(async () => /I left it as it was\./.test(await text('chat-msg-assistant')), { ms: 60000, what: 'the agent answer' });
    assert.equal(fs.readFileSync(path.join(documents, 'thesis.txt'), 'utf8'), 'my thesis');
    fs.rmSync(sub, { recursive: true, force: true });
  });

  test('AI settings: a skill is created, switched off, checked and deleted', async () => {
    await click('chat-tab-settings');
    await click('ais-tab-skills');
    await click('ais-skill-new');
    await type('ais-skill-name', 'greet-learner');
    await type('ais-skill-description', 'Greets the learner by name');
    await type('ais-skill-body', 'Say hello to the learner warmly.');
    await click('ais-skill-save');
    const row = await waitFor(async () => (await driver.findElements(By.css('[data-testid="ais-skill"][data-name="greet-learner"]')))[0], {
      ms: kMs,
      what: 'the skill',
    });
    const enabled = await row.findElement(byTestId('ais-skill-enabled'));
    if (await enabled.isSelected()) await enabled.click();
    await waitFor(async () => (await call('skills_list', {})).some((s) => s.name === 'greet-learner' && !s.enabled), { ms: kMs, what: 'the skill switched off' });
    await (await row.findElement(byTestId('ais-skill-check'))).click();
    await shown(driver, 'ais-skill-findings');
    await screenshot(run.app, 'ai-settings.png');
    await (await row.findElement(byTestId('ais-skill-delete'))).click();
    await waitFor(async () => !(await call('skills_list', {})).some((s) => s.name === 'greet-learner'), { ms: kMs, what: 'the skill deleted' });
  });

  test('AI settings: a connector is added with its secret sent once, a tool switched off; a plug-in is previewed, installed and removed', async () => {
    const kSecret = 'sk-e2e-connector-secret';
    await recordCommands(driver, ['connectors_save', 'plugins_install']);
    await click('ais-tab-connectors');
    await click('ais-connector-add');
    // The form takes the focus on its first field.
    await waitForFocus(driver, 'ais-connector-name');
    const fill = async (name) => {
      await type('ais-connector-name', name);
      await type('ais-connector-command', kToolServer);
      await type('ais-connector-args', 'stdio');
      await type('ais-connector-secret-name', 'API_KEY');
      const secret = await shown(driver, 'ais-connector-secret');
      assert.equal(await secret.getAttribute('type'), 'password');
      await secret.sendKeys(kSecret);
    };
    // A name the back end refuses: its text in place, nothing listed.
    await fill('!!!');
    await click('ais-connector-save');
    await waitForText(driver, 'ais-connectors-error', /Name must contain at least one letter or number\./);
    assert.equal((await driver.findElements(byTestId('ais-connector'))).length, 0);

    await fill('Lookup tools');
    await click('ais-connector-save');
    const row = await waitFor(async () => (await driver.findElements(By.css('[data-testid="ais-connector"][data-health="ready"]')))[0], {
      ms: 60000,
      what: 'the connector to be ready',
    });
    assert.equal(await (await row.findElement(byTestId('ais-connector-health'))).getText(), 'ready');
    const tools = await Promise.all((await row.findElements(byTestId('ais-connector-tool'))).map((t) => t.getAttribute('data-tool')));
    assert.ok(tools.includes('echo') && tools.includes('slow'), `tools: ${tools}`);
    assert.ok(await absent(driver, 'ais-connectors-error'));

    // The secret went once, with the second save, and the page holds it nowhere.
    const saves = await sentCommands(driver, 'connectors_save');
    assert.equal(saves.length, 2);
    assert.deepEqual(saves[1].input.secrets, { API_KEY: kSecret });
    assert.deepEqual(saves[1].input.transport.stdio.envKeys, ['API_KEY']);
    const held = await driver.executeScript(
      `const values = [...document.querySelectorAll('input, textarea')].map((e) => e.value);
       const stored = [localStorage, sessionStorage].flatMap((s) => Object.keys(s).map((k) => s.getItem(k)));
       return [document.documentElement.outerHTML, ...values, ...stored].filter((t) => t.includes(arguments[0])).length;`,
      kSecret,
    );
    assert.equal(held, 0, 'the secret is still in the page');

    // A tool switched off shows off at once, and stays off.
    const echo = await row.findElement(By.css('[data-testid="ais-connector-tool"][data-tool="echo"]'));
    await (await echo.findElement(By.css('input'))).click();
    assert.equal(await echo.getAttribute('data-enabled'), 'false');
    await waitFor(
      async () => (await call('connectors_list', {})).some((c) => c.tools.some((t) => t.toolName === 'echo' && !t.enabled)),
      { ms: kMs, what: 'the tool switched off' },
    );
    assert.equal(await (await driver.findElement(By.css('[data-testid="ais-connector-tool"][data-tool="echo"]'))).getAttribute('data-enabled'), 'false');

    // A plug-in from a loopback address: previewed, installed with the digest shown, removed.
    const digest = createHash('sha256').update(kPlugin).digest('hex');
    await click('ais-tab-plugins');
    await type('ais-plugin-url', `http://127.0.0.1:${pluginPort}/greeter.zip`);
    await click('ais-plugin-preview');
    await shown(driver, 'ais-plugin-preview-card', 60000);
    assert.equal(await text('ais-plugin-manifest'), 'Greeter 1.2');
    assert.match(await text('ais-plugin-skills'), /say-hello — Says hello politely/);
    assert.equal(await text('ais-plugin-connectors'), 'lookup');
    assert.equal(await text('ais-plugin-digest'), digest);
    await click('ais-plugin-install');
    await shown(driver, 'ais-plugin', 60000);
    assert.deepEqual(await sentCommands(driver, 'plugins_install'), [{ url: `http://127.0.0.1:${pluginPort}/greeter.zip`, sha256: digest }]);
    await click('ais-tab-connectors');
    const owned = await waitFor(async () => (await driver.findElements(By.css('[data-testid="ais-connector"][data-id="greeter-lookup"]')))[0], {
      ms: kMs,
      what: "the plug-in's connector",
    });
    assert.equal(await owned.getAttribute('data-enabled'), 'false');
    assert.equal(await (await owned.findElement(byTestId('ais-connector-enabled'))).isSelected(), false);

    await click('ais-tab-plugins');
    await click('ais-plugin-uninstall');
    await waitFor(async () => absent(driver, 'ais-plugin'), { ms: kMs, what: 'the plug-in removed' });
    assert.deepEqual(await call('plugins_list', {}), []);
    assert.ok(!(await call('connectors_list', {})).some((c) => c.id === 'greeter-lookup'));
  });

  test("AI settings: the Prompt Builder talks the prompt through with the model and keeps the result as a template", async () => {
    await click('ais-tab-prompts');
    assert.match(await text('ais-builder-assistant'), /^What kind of AI do you want to build\?/);
    const convert = await shown(driver, 'ais-builder-convert');
    assert.equal(await convert.isEnabled(), false);
    script.push(() => 'A friendly coach, then. What should its replies look like?');
    await (await type('ais-builder-input', 'You are a friendly coach who helps me practise small talk')).sendKeys(Key.ENTER);
    await waitFor(async () => (await driver.findElements(byTestId('ais-builder-assistant'))).length === 2, { ms: kMs, what: "the builder's question" });
    assert.match(await (await driver.findElements(byTestId('ais-builder-assistant')))[1].getText(), /What should its replies look like\?/);
    const coach = provider.requests.at(-1);
    assert.equal(lastMessage(coach), 'You are a friendly coach who helps me practise small talk');
    assert.match(systemText(coach), /Role, Task, Tone, Format, Constraints and Persona/);

    script.push(() => 'Role: You are a small-talk coach.\nTask: You help the learner practise small talk.\nTone: Friendly.\nFormat:\nConstraints:\nPersona:');
    await waitFor(async () => await convert.isEnabled(), { ms: kMs, what: 'the conversion to be offered' });
    await convert.click();
    const result = await shown(driver, 'ais-builder-result', 60000);
    assert.equal(await result.getAttribute('value'), 'Role: You are a small-talk coach.\n\nTask: You help the learner practise small talk.\n\nTone: Friendly.');
    assert.match(lastMessage(provider.requests.at(-1)), /Learner: You are a friendly coach who helps me practise small talk/);
    await type('ais-builder-name', 'Small talk');
    await click('ais-builder-save');
    await waitForText(driver, 'ais-builder-saved', 'Template saved.');
    const saved = await driver.findElements(byTestId('ais-prompt'));
    assert.equal(saved.length, 1);
    assert.match(await saved[0].getText(), /Small talk/);
  });

  test('after a restart the conversation is listed, named after its first message, with its count', async () => {
    const first = 'Could you explain how the present perfect differs from the simple past tense?';
    await click('chat-tab-chat');
    await click('chat-new');
    for (const id of ['chat-tool-agent', 'chat-tool-web', 'chat-tool-memory']) {
      const box = await shown(driver, id);
      if (await box.isSelected()) await box.click();
    }
    await (await type('chat-input', first)).sendKeys(Key.ENTER);
    await waitFor(async () => (await driver.findElements(byTestId('chat-msg-assistant'))).length === 1, { ms: kMs, what: 'the answer' });
    const title = `${first.slice(0, 50)}…`;
    const listed = async () => {
      for (const item of await driver.findElements(byTestId('chat-convo'))) {
        if ((await (await item.findElement(byTestId('chat-convo-title'))).getText()) === title)
          return (await item.findElement(byTestId('chat-convo-count'))).getText();
      }
      return null;
    };
    await waitFor(async () => (await listed()) === '2 msgs', { ms: kMs, what: 'the named conversation' });

    await session.restart();
    ({ driver } = session);
    await click('nav-chat');
    await shown(driver, 'chat-list');
    await waitFor(async () => (await listed()) === '2 msgs', { ms: kMs, what: 'the conversation listed after the restart' });
  });

  test('a conversation is found by its words, and a document is attached for the back end to read', async () => {
    const search = await shown(driver, 'chat-search');
    await search.sendKeys('present perfect');
    const found = await shown(driver, 'chat-search-result');
    assert.match(await found.getText(), /Could you explain how the present perfect differs/);
    await (await found.findElement(byTestId('chat-search-open'))).click();
    await waitFor(async () => /present perfect/.test(await text('chat-msg-user')), { ms: kMs, what: 'the found conversation to open' });
    assert.equal(await search.getAttribute('value'), '');
    await search.sendKeys('no such words anywhere');
    await waitForText(driver, 'chat-search-none', 'No conversation mentions “no such words anywhere”. Try another word.');
    await search.sendKeys(Key.ESCAPE);
    await shown(driver, 'chat-convo');

    const doc = path.join(session.dir, 'freedonia.txt');
    fs.writeFileSync(doc, 'The capital of Freedonia is Plumtown.\n');
    session.answers.push(doc);
    await click('chat-new');
    await click('chat-attach');
    await waitForText(driver, 'chat-attached', /📎 freedonia\.txt/);
    await (await type('chat-input', 'What is the capital?')).sendKeys(Key.ENTER);
    await waitFor(async () => (await driver.findElements(byTestId('chat-msg-assistant'))).length === 1, { ms: 60000, what: 'the answer' });
    assert.match(await text('chat-msg-attachment'), /freedonia\.txt/);
    // The agent received the document's text, read by the back end.
    const asked = provider.requests.find((r) => lastMessage(r).startsWith('What is the capital?'));
    assert.ok(asked, `requests: ${provider.requests.map(lastMessage).join(' | ')}`);
    assert.match(lastMessage(asked), /The capital of Freedonia is Plumtown\./);
  });

  test('Tab shows a focus ring in the menus and dialogs of the assistant views', async () => {
    // Tabs until the focus is inside `scope` (a CSS selector) and answers whether it is drawn
    // with a visible ring there.
    const tabInto = async (scope) => {
      for (let i = 0; i < 60; ++i) {
        await session.press(Key.TAB);
        const at = await driver.executeScript(
          `const el = document.activeElement;
           if (!el || !el.closest(arguments[0])) return null;
           const style = getComputedStyle(el);
           return { visible: el.matches(':focus-visible'), outline: style.outlineStyle, width: style.outlineWidth, what: el.outerHTML.slice(0, 120) };`,
          scope,
        );
        if (at) return at;
      }
      throw new Error(`Tab never reached ${scope}`);
    };
    const ringed = (at, where) => {
      assert.equal(at.visible, true, `${where}: ${at.what}`);
      assert.notEqual(at.outline, 'none', `${where}: ${at.what}`);
      assert.notEqual(at.width, '0px', `${where}: ${at.what}`);
    };
    await session.focusPage();
    ringed(await tabInto('.chat-list'), 'the conversation list');
    ringed(await tabInto('.chat-tabs'), 'the chat tabs');
    // The conversation's rename dialog.
    const item = await shown(driver, 'chat-convo');
    const rename = (await item.findElements(By.css('.chat-convo-actions button')))[1];
    await rename.click();
    await driver.wait(async () => (await driver.findElements(By.css('.modal'))).length === 1, kMs, 'the rename dialog');
    ringed(await tabInto('.modal'), 'the rename dialog');
    await session.press(Key.ESCAPE);
    await driver.wait(async () => (await driver.findElements(By.css('.modal'))).length === 0, kMs, 'the rename dialog to close');
    // The settings' sections.
    await click('chat-tab-settings');
    await session.focusPage();
    ringed(await tabInto('.ai-settings-nav'), 'the settings sections');
    await click('chat-tab-chat');
    // The scheduled tasks' confirmation before a delete.
    await call('sched_create_job', {
      name: 'Nightly backup',
      kind: 'action',
      spec: JSON.stringify({ action: 'db_backup' }),
      schedule: JSON.stringify({ kind: 'daily', hour: 3, minute: 0 }),
      capabilities: [],
      deliver: [],
      maxTokens: 8192,
    });
    await click('nav-schedules');
    await click('sched-delete');
    await driver.wait(async () => (await driver.findElements(By.css('.modal'))).length === 1, kMs, 'the delete confirmation');
    ringed(await tabInto('.modal'), 'the delete confirmation');
    await session.press(Key.ESCAPE);
    await driver.wait(async () => (await driver.findElements(By.css('.modal'))).length === 0, kMs, 'the confirmation to close');
    await shown(driver, 'sched-job');
    // The panel over the player.
    await click('nav-player');
    await open('Lesson');
    await togglePanel();
    await shown(driver, 'assistant-panel');
    await session.focusPage();
    ringed(await tabInto('.assistant-panel'), 'the assistant panel');
    await togglePanel();
  });
});
