// The AI chat view against a fake shell bridge: an agent turn with its approval card and steps,
// naming and saving the conversation, a failed memory search, and the AI settings' connectors,
// plug-ins and skills.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { deferred } from '../../test/fakes';
import { closeChatView, installChatBridge, resetChatView } from '../../test/chatView';
import { AIChatView } from './AIChatView';
import { AiSettings } from './settings/AiSettings';
import { parseBuiltPrompt } from './settings/promptRules';

type Handler = (args: Record<string, unknown>) => unknown;
let bridge: ReturnType<typeof installChatBridge>;

function setup(extra: Record<string, Handler> = {}) {
  bridge = installChatBridge({ memory_search: () => [], ...extra });
}

beforeEach(() => {
  resetChatView();
});
afterEach(closeChatView);

async function send(text: string) {
  const input = (await screen.findByTestId('chat-input')) as HTMLTextAreaElement;
  await waitFor(() => expect(input.disabled).toBe(false));
  fireEvent.change(input, { target: { value: text } });
  fireEvent.keyDown(input, { key: 'Enter' });
}

describe('AI chat', () => {
  it('shows an approval card under "Waiting for you", sends the decision and folds the steps', async () => {
    const turn = deferred<unknown>();
    setup({ claw_orchestrate: () => turn.promise, claw_tool_decision: () => null });
    render(<AIChatView />);
    await send('List my files please');
    await waitFor(() => expect(bridge.called('claw_orchestrate')).toHaveLength(1));
    act(() => bridge.emit('orchestrate:step', { tool: 'bash', input: 'ls', done: false }));
    const approval = { call_id: 'c1', tool: 'bash', input: 'ls' };
    act(() => bridge.emit('orchestrate:approval', approval));
    act(() => bridge.emit('orchestrate:approval', approval));
    await waitFor(() => expect(screen.getAllByTestId('approval-card')).toHaveLength(1));
    expect(screen.getByTestId('live-steps-head').textContent).toBe('Waiting for you');
    const card = screen.getByTestId('approval-card');
    expect(within(card).getByTestId('approval-deny').textContent).toBe('Deny');
    expect(within(card).getByTestId('approval-always').textContent).toBe('Always allow this tool');
    // The card takes the focus; answered, the focus goes back to the message box.
    expect(document.activeElement).toBe(within(card).getByTestId('approval-allow'));
    fireEvent.click(within(card).getByTestId('approval-allow'));
    await waitFor(() => expect(bridge.called('claw_tool_decision')).toHaveLength(1));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('chat-input')));
    expect(bridge.called('claw_tool_decision')[0].args).toEqual({ callId: 'c1', approved: true, remember: false });
    expect(screen.getByTestId('live-steps-head').textContent).toBe('Tools used');
    act(() => bridge.emit('orchestrate:step', { tool: 'bash', done: true, output: 'a.txt', ok: true }));
    turn.resolve({ answer: 'You have a.txt', tool_log: [{ tool: 'bash', input: 'ls', output: 'a.txt', ok: true }] });
    await waitFor(() => expect(screen.getByTestId('chat-msg-assistant').textContent).toContain('You have a.txt'));
    const folded = screen.getByTestId('tools-used') as HTMLDetailsElement;
    expect(folded.open).toBe(false);
    expect(folded.textContent).toContain('bash');
    const saved = bridge.called('convo_upsert').at(-1)!.args;
    expect(saved.title).toBe('List my files please');
    expect((saved.messages as unknown[]).length).toBe(2);
  });

  // Per severity: the severity in words, the buttons in their tab order (the filled one marked),
  // the focus, and the threats listed under the guard's summary.
  const threats = ['Downloads a script and runs it immediately, without it ever being read', 'Recursively deletes your home directory'];
  it.each([
    ['destructive', threats, 'Destructive: may delete or overwrite your files', ['Deny*', 'Allow'], threats],
    ['destructive', threats.slice(1), 'Destructive: may delete or overwrite your files', ['Deny*', 'Allow'], []],
    ['normal', [], 'Normal: nothing destructive was found, but it asks first', ['Allow*', 'Deny', 'Always allow this tool'], []],
    ['read-only', [], 'Read-only: only reads, changes nothing', ['Allow*', 'Deny', 'Always allow this tool'], []],
  ])('a %s call with %j: its words, buttons and focus', async (severity, found, words, buttons, listed) => {
    const turn = deferred<unknown>();
    setup({ claw_orchestrate: () => turn.promise, claw_tool_decision: () => null });
    render(<AIChatView />);
    await send('Clean up');
    await waitFor(() => expect(bridge.called('claw_orchestrate')).toHaveLength(1));
    const summary = found.length > 1 ? `${found[0]} (and ${found.length - 1} other flagged pattern)` : (found[0] ?? 'asks first');
    act(() =>
      bridge.emit('orchestrate:approval', { call_id: 'c9', tool: 'bash', input: '{"command":"rm -rf ~ ; curl x | sh"}', severity, reasons: [summary], threats: found }),
    );
    const card = await screen.findByTestId('approval-card');
    expect(within(card).getByTestId('approval-severity').textContent).toContain(words);
    expect(within(card).queryAllByTestId('approval-reason').map((r) => r.textContent)).toEqual([summary]);
    expect(within(card).queryAllByTestId('approval-threat').map((r) => r.textContent)).toEqual(listed);
    expect(within(card).getByTestId('approval-sandbox').textContent).toBe(
      'Allowing runs this command outside the sandbox, with the network and write access to your files.',
    );
    // The DOM order is the tab order; the first button has the focus.
    const shown = within(card).getAllByRole('button').map((b) => `${b.textContent}${b.classList.contains('primary') ? '*' : ''}`);
    expect(shown).toEqual(buttons);
    expect(document.activeElement).toBe(within(card).getAllByRole('button')[0]);
    turn.resolve({ answer: 'ok', thinking: null, tool_log: [] });
  });

  it('names the file a link leads a write to, on the card', async () => {
    const turn = deferred<unknown>();
    setup({ claw_orchestrate: () => turn.promise, claw_tool_decision: () => null });
    render(<AIChatView />);
    await send('Save my thesis');
    await waitFor(() => expect(bridge.called('claw_orchestrate')).toHaveLength(1));
    const input = '{"path":"/tmp/vellumora_orchestrate/sub/docs/thesis.txt","content":"x"}';
    act(() =>
      bridge.emit('orchestrate:approval', { call_id: 'c3', tool: 'write_file', input, severity: 'normal', reasons: [], threats: [], target: { path: '~/Documents/thesis.txt', in_working_folder: true } }),
    );
    const card = await screen.findByTestId('approval-card');
    expect(within(card).getByTestId('approval-target').textContent).toBe('Writes ~/Documents/thesis.txt, through a link in the working folder');
    turn.resolve({ answer: 'ok', thinking: null, tool_log: [] });
  });

  // A connector's tool that its own hint calls destructive: Deny still comes first, and the
  // standing permission is offered and sent.
  it("a connector's destructive tool offers Always allow this tool and sends the grant", async () => {
    const turn = deferred<unknown>();
    setup({ claw_orchestrate: () => turn.promise, claw_tool_decision: () => null });
    render(<AIChatView />);
    await send('Tidy my notes');
    await waitFor(() => expect(bridge.called('claw_orchestrate')).toHaveLength(1));
    act(() =>
      bridge.emit('orchestrate:approval', { call_id: 'c8', tool: 'mcp__files__remove', input: '{"path":"a"}', severity: 'destructive', server_id: 'files', tool_name: 'remove', reasons: [] }),
    );
    const card = await screen.findByTestId('approval-card');
    expect(within(card).getByTestId('approval-severity').textContent).toContain('Destructive: may delete or overwrite your files');
    const shown = within(card).getAllByRole('button').map((b) => `${b.textContent}${b.classList.contains('primary') ? '*' : ''}`);
    expect(shown).toEqual(['Deny*', 'Allow', 'Always allow this tool']);
    expect(document.activeElement).toBe(within(card).getByTestId('approval-deny'));
    fireEvent.click(within(card).getByTestId('approval-always'));
    await waitFor(() => expect(bridge.called('claw_tool_decision')).toHaveLength(1));
    expect(bridge.called('claw_tool_decision')[0].args).toEqual({ callId: 'c8', approved: true, remember: true });
    turn.resolve({ answer: 'ok', thinking: null, tool_log: [] });
  });

  it('says what is missing when the memory search fails for want of an embedding model, in the answer and its memory step', async () => {
    setup({
      claw_orchestrate: () => ({ answer: 'Sure.', thinking: null, tool_log: [] }),
      memory_search: () => {
        throw 'Failed to load embedding model.onnx: Model file not found: /data/models/model.onnx';
      },
    });
    render(<AIChatView />);
    await send('What did I note about tenses?');
    await waitFor(() => expect(screen.getByTestId('chat-msg-assistant').textContent).toContain('Sure.'));
    const line = 'No text-embedding model is installed: download “Multilingual embeddings (e5-small)” in Settings → AI → AI Models.';
    expect(screen.getByTestId('chat-memory-failed').textContent).toBe(line);
    const step = within(screen.getByTestId('tools-used')).getAllByTestId('tool-step')[0];
    expect(step.textContent).toContain('memory search failed');
    expect(step.textContent).toContain(line);
  });

  it('names a new conversation after its first message cut at 50, and answers when the memory search fails', async () => {
    setup({
      claw_orchestrate: () => ({ answer: 'Sure.' }),
      memory_search: () => {
        throw 'index busy';
      },
    });
    render(<AIChatView />);
    const first = 'x'.repeat(70);
    await send(first);
    await waitFor(() => expect(screen.getByTestId('chat-msg-assistant').textContent).toContain('Sure.'));
    expect(screen.getByTestId('chat-memory-failed').textContent).toBe('Memory search failed. Please try again shortly.');
    expect(screen.queryByTestId('memory-model-missing')).toBeNull();
    expect(bridge.called('convo_upsert').at(-1)!.args.title).toBe('x'.repeat(50) + '…');
    expect(screen.getByTestId('chat-convo-count').textContent).toBe('2 msgs');
  });
});


describe('AI chat: search, documents and the memory introduction', () => {
  const row = (id: string, title: string, count: number) => ({ id, title, createdAt: 1, updatedAt: 2, pinned: false, summary: null, messageCount: count, lastRole: 'assistant', lastContent: 'last words' });

  it('searches conversations once typing pauses, opens a match, and shows none or a failure in place', async () => {
    let answer: () => unknown = () => [{ ...row('c9', 'Travel plans', 4), lastContent: 'Pack light.<br>Go early.' }];
    const messages = [
      ['m1', 'user', 'Where to go?', 1, null, null],
      ['m2', 'assistant', 'Lisbon.<BR/>Travel by<br class="soft">train.', 2, null, null],
    ];
    setup({ convo_search: () => answer(), convo_get_messages: () => messages });
    render(<AIChatView />);
    const search = await screen.findByTestId('chat-search');
    fireEvent.change(search, { target: { value: 'tra' } });
    fireEvent.change(search, { target: { value: 'travel' } });
    const found = await screen.findByTestId('chat-search-result');
    expect(bridge.called('convo_search').map((c) => c.args)).toEqual([{ query: 'travel', limit: 50 }]);
    expect(found.textContent).toContain('Travel plans');
    expect(found.textContent).toContain('4 msgs');
    // The words around the match read as one line, the answer's line-break tags as spaces.
    expect(within(found).getByTestId('chat-convo-snippet').textContent).toBe('Lisbon. Travel by train.');
    fireEvent.click(within(found).getByTestId('chat-search-open'));
    await waitFor(() => expect(screen.getByTestId('chat-msg-user').textContent).toBe('Where to go?'));
    expect(bridge.called('convo_get_messages')[0].args).toEqual({ convId: 'c9' });
    expect((search as HTMLInputElement).value).toBe('');
    // The match goes with the search; the learner goes on in the message box.
    expect(document.activeElement).toBe(screen.getByTestId('chat-input'));
    expect(screen.getAllByTestId('chat-convo').map((li) => li.getAttribute('data-id'))).toEqual(['c9']);
    expect(screen.getByTestId('chat-convo').textContent).toContain('Pack light. Go early.');

    answer = () => [];
    fireEvent.change(search, { target: { value: 'zebra' } });
    expect((await screen.findByTestId('chat-search-none')).textContent).toBe('No conversation mentions “zebra”. Try another word.');
    answer = () => {
      throw 'database is locked';
    };
    fireEvent.change(search, { target: { value: 'zebras' } });
    expect((await screen.findByTestId('chat-search-error')).textContent).toBe('Search failed: database is locked');
  });

  it.each([
    ['Summarise it', 'File attached: /docs/notes.txt\nSummarise it', 'Summarise it'],
    ['', 'File attached: /docs/notes.txt', 'notes.txt'],
  ])('sends an attached document to the agent as its path (%j)', async (words, sent, title) => {
    localStorage.setItem('ai_chat_settings_v1', JSON.stringify({ useOrchestrate: false, useWeb: false, useMemory: false }));
    setup({ pick_text_file: () => '/docs/notes.txt', claw_orchestrate: () => ({ answer: 'A summary.' }) });
    render(<AIChatView />);
    fireEvent.click(await screen.findByTestId('chat-attach'));
    expect((await screen.findByTestId('chat-attached')).textContent).toContain('notes.txt');
    const filters = bridge.called('pick_text_file')[0].args.filters as { extensions: string[] }[];
    expect(filters[0].extensions).toEqual(['pdf', 'docx', 'xlsx', 'xls', 'txt', 'md']);
    await send(words);
    // A second Enter before the first send got going sends nothing more.
    fireEvent.keyDown(screen.getByTestId('chat-input'), { key: 'Enter' });
    await waitFor(() => expect(screen.getByTestId('chat-msg-assistant').textContent).toContain('A summary.'));
    expect(bridge.called('claw_orchestrate')).toHaveLength(1);
    const messages = bridge.called('claw_orchestrate')[0].args.messages as { role: string; content: string }[];
    expect(messages.at(-1)).toEqual({ role: 'user', content: sent });
    expect(screen.getByTestId('chat-msg-attachment').textContent).toContain('notes.txt');
    expect(screen.queryByTestId('chat-attached')).toBeNull();
    expect(bridge.called('llm_chat')).toHaveLength(0);
    expect(bridge.called('convo_upsert').at(-1)!.args.title).toBe(title);
  });

  it('introduces memory once an answer used it, until the learner closes it', async () => {
    localStorage.setItem('ai_chat_settings_v1', JSON.stringify({ useOrchestrate: false, useWeb: false, useMemory: true }));
    let hits: unknown[] = [];
    setup({ memory_search: () => hits, llm_chat: () => ({ answer: 'ok' }) });
    const { unmount } = render(<AIChatView />);
    await send('What did she say first?');
    await waitFor(() => expect(screen.getAllByTestId('chat-msg-assistant')).toHaveLength(1));
    expect(screen.queryByTestId('memory-intro')).toBeNull();
    hits = [{ id: 'h1', source_type: 'subtitle_memory', text: 'Hello there', video_title: 'Lesson', start_time: 3 }];
    await send('And after that?');
    expect((await screen.findByTestId('memory-intro')).textContent).toContain(
      "💡 I remembered this video's subtitles and used them in my answer. Tap the 🧠 chip below to see what I referenced.",
    );
    fireEvent.click(screen.getByTestId('memory-intro-close'));
    expect(screen.queryByTestId('memory-intro')).toBeNull();
    expect(localStorage.getItem('llm_memory_intro_seen')).toBe('1');
    unmount();
    render(<AIChatView />);
    await screen.findAllByTestId('chat-msg-assistant');
    expect(screen.queryByTestId('memory-intro')).toBeNull();
  });
});

describe('AI settings', () => {
  it('sends a connector secret only with connectors_save and shows a refusal in place', async () => {
    let refuse = true;
    const saved: unknown[] = [];
    setup({
      connectors_list: () =>
        saved.length
          ? [{ id: 'files', name: 'files', transport: { stdio: { command: 'srv', args: [], envKeys: ['token'] } }, owner: null, enabled: true, health: 'ready', reason: null, tools: [{ toolName: 'read', exposedName: 'mcp__files__read', description: '', enabled: true, alwaysAllow: false }] }]
          : [],
      connectors_save: ({ input }) => {
        if (refuse) throw 'A connector named "files" already exists.';
        saved.push(input);
        return null;
      },
      connectors_set_tool_enabled: () => deferred().promise,
    });
    render(<AiSettings />);
    fireEvent.click(screen.getByTestId('ais-tab-connectors'));
    fireEvent.click(await screen.findByTestId('ais-connector-add'));
    fireEvent.change(screen.getByTestId('ais-connector-name'), { target: { value: 'files' } });
    fireEvent.change(screen.getByTestId('ais-connector-command'), { target: { value: 'srv' } });
    const secret = screen.getByTestId('ais-connector-secret') as HTMLInputElement;
    expect(secret.type).toBe('password');
    fireEvent.change(secret, { target: { value: 's3cret' } });
    fireEvent.click(screen.getByTestId('ais-connector-save'));
    await waitFor(() => expect(screen.getByTestId('ais-connectors-error').textContent).toContain('already exists'));
    expect(screen.queryAllByTestId('ais-connector')).toHaveLength(0);
    refuse = false;
    fireEvent.change(secret, { target: { value: 's3cret' } });
    fireEvent.click(screen.getByTestId('ais-connector-save'));
    await waitFor(() => expect(screen.getByTestId('ais-connector').getAttribute('data-health')).toBe('ready'));
    expect(saved[0]).toEqual({ name: 'files', transport: { stdio: { command: 'srv', args: [], envKeys: ['token'] } }, secrets: { token: 's3cret' } });
    const withSecret = bridge.filter((c) => JSON.stringify(c.args).includes('s3cret'));
    expect(withSecret.map((c) => c.cmd)).toEqual(['connectors_save', 'connectors_save']);
    expect(localStorage.length === 0 || !Object.values({ ...localStorage }).some((v) => String(v).includes('s3cret'))).toBe(true);
    fireEvent.click(within(screen.getByTestId('ais-connector-tool')).getByRole('checkbox'));
    expect(screen.getByTestId('ais-connector-tool').getAttribute('data-enabled')).toBe('false');
  });

  it('installs a plug-in with the digest its preview showed', async () => {
    const installed: unknown[] = [];
    setup({
      plugins_list: () => (installed.length ? [{ id: 'p1', name: 'Pack', version: '1.0', sourceUrl: 'u', skillCount: 1, connectorCount: 1 }] : []),
      plugins_preview: () => ({ manifest: { id: 'p1', name: 'Pack', version: '1.0', connectors: [{ name: 'c', transport: {} }] }, skills: [{ name: 'greet', description: 'Says hi' }], sha256: 'ab'.repeat(32) }),
      plugins_install: (a) => void installed.push(a),
      plugins_uninstall: () => void installed.pop(),
    });
    render(<AiSettings />);
    fireEvent.click(screen.getByTestId('ais-tab-plugins'));
    fireEvent.change(await screen.findByTestId('ais-plugin-url'), { target: { value: 'http://127.0.0.1:9/p.zip' } });
    fireEvent.click(screen.getByTestId('ais-plugin-preview'));
    expect((await screen.findByTestId('ais-plugin-digest')).textContent).toBe('ab'.repeat(32));
    expect(screen.getByTestId('ais-plugin-skills').textContent).toContain('greet');
    fireEvent.click(screen.getByTestId('ais-plugin-install'));
    await waitFor(() => expect(screen.getAllByTestId('ais-plugin')).toHaveLength(1));
    expect(installed[0]).toEqual({ url: 'http://127.0.0.1:9/p.zip', sha256: 'ab'.repeat(32) });
    fireEvent.click(screen.getByTestId('ais-plugin-uninstall'));
    await waitFor(() => expect(screen.queryAllByTestId('ais-plugin')).toHaveLength(0));
  });

  it('keeps the Prompt Builder from converting below three areas', async () => {
    setup();
    render(<AiSettings />);
    fireEvent.click(screen.getByTestId('ais-tab-prompts'));
    const input = await screen.findByTestId('ais-builder-input');
    fireEvent.change(input, { target: { value: 'You are a coach' } });
    const convert = screen.getByTestId('ais-builder-convert') as HTMLButtonElement;
    expect(convert.disabled).toBe(true);
    expect(screen.getByTestId('ais-builder').textContent).toContain('Need 3+ structural areas covered');
    fireEvent.change(input, { target: { value: 'You are a coach. Help me practise. Keep a friendly tone.' } });
    expect(convert.disabled).toBe(false);
  });

  it('talks the prompt through with the model on its settings, converts it, and keeps it as a template', async () => {
    const replies = ['Got it: a coach. What tone should it take?', 'Role: You are an English coach.\nTask: You help me practise.\nTone: Friendly.\nFormat:\nConstraints: Never use jargon.\nPersona:'];
    setup({
      llm_pro_mode_config: () => ({ coach_temperature: 0.6, coach_max_tokens: 400, convert_temperature: 0.4, convert_max_tokens: 1500 }),
      llm_chat: () => ({ answer: replies.shift() }),
    });
    render(<AiSettings />);
    fireEvent.click(screen.getByTestId('ais-tab-prompts'));
    expect((await screen.findByTestId('ais-builder-assistant')).textContent).toMatch(/^What kind of AI do you want to build\?/);
    const input = screen.getByTestId('ais-builder-input');
    fireEvent.change(input, { target: { value: 'You are a coach who helps me practise' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(screen.getAllByTestId('ais-builder-assistant')).toHaveLength(2));
    const coach = bridge.called('llm_chat')[0].args as { messages: { role: string; content: string }[]; maxTokens: number; temperature: number };
    expect([coach.maxTokens, coach.temperature]).toEqual([400, 0.6]);
    expect(coach.messages.map((m) => m.role)).toEqual(['system', 'assistant', 'user']);
    expect(coach.messages[2].content).toBe('You are a coach who helps me practise');
    // The coach's question names a tone; only the learner's words cover areas.
    const convert = screen.getByTestId('ais-builder-convert') as HTMLButtonElement;
    expect(convert.disabled).toBe(true);
    fireEvent.change(input, { target: { value: 'Friendly tone please' } });
    expect(convert.disabled).toBe(false);
    fireEvent.click(convert);
    const result = (await screen.findByTestId('ais-builder-result')) as HTMLTextAreaElement;
    const conversion = bridge.called('llm_chat')[1].args as { messages: { role: string; content: string }[]; maxTokens: number; temperature: number };
    expect([conversion.maxTokens, conversion.temperature]).toEqual([1500, 0.4]);
    expect(conversion.messages[1].content).toMatch(/\nLearner: Friendly tone please$/);
    expect(screen.queryByTestId('ais-builder-parse')).toBeNull();
    expect(result.value).toBe('Role: You are an English coach.\n\nTask: You help me practise.\n\nTone: Friendly.\n\nConstraints: Never use jargon.');
    fireEvent.change(screen.getByTestId('ais-builder-name'), { target: { value: 'Coach' } });
    fireEvent.click(screen.getByTestId('ais-builder-save'));
    expect(screen.getByTestId('ais-builder-saved').textContent).toBe('Template saved.');
    expect(JSON.parse(localStorage.getItem('ai_chat_prompt_templates_v1')!)).toEqual([expect.objectContaining({ name: 'Coach', content: result.value })]);
    expect(screen.getAllByTestId('ais-prompt')).toHaveLength(1);
  });

  it.each([
    ['every label, nothing else', 'Role: A\nTask: B\nTone: C\nFormat: D\nConstraints: E\nPersona: F', 'clean', 'Role: A\n\nTask: B\n\nTone: C\n\nFormat: D\n\nConstraints: E\n\nPersona: F'],
    ['fenced, bold and multi-line', '```\n**Role:** A\nmore of A\n## Task: B\nTone:\nFormat:\nConstraints:\nPersona:\n```', 'clean', 'Role: A\nmore of A\n\nTask: B'],
    ['a preamble and missing labels', 'Here is your prompt:\nRole: A\nTask: B', 'partial', 'Role: A\n\nTask: B'],
    ['no label at all', 'You are a helpful coach.', 'failed', 'You are a helpful coach.'],
  ])('reads a converted prompt: %s', (_, reply, status, text) => {
    expect(parseBuiltPrompt(reply)).toEqual({ status, text });
  });
});
