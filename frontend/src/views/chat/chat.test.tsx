// The AI chat view against a fake shell bridge: an agent turn with its approval card and steps,
// naming and saving the conversation, a failed memory search, and the AI settings' connectors,
// plug-ins and skills.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { appStore, conversations } from '../../store';
import { deferred, installFakeBridge } from '../../test/fakes';
import { AIChatView } from '../AIChatView';
import { AiSettings } from './settings/AiSettings';

type Handler = (args: Record<string, unknown>) => unknown;
let bridge: ReturnType<typeof installFakeBridge>;

function setup(extra: Record<string, Handler> = {}) {
  bridge = installFakeBridge({
    llm_check_status: () => ({ server_running: true, model_path: '/m.gguf' }),
    provider_status: () => ({ active_provider: 'local' }),
    setting_get: () => null,
    learner_axes_summary: () => null,
    learner_signals_summary: () => null,
    agent_weakpoints_global: () => [],
    convo_list_page: () => [],
    convo_upsert: () => null,
    memory_search: () => [],
    ...extra,
  });
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('ai_chat_convos_migrated_v1', '1');
  localStorage.setItem('auto_memory', 'false');
  appStore.setState({ activeProvider: 'local', selectedMedia: null, videoId: null, subtitles: [] });
  conversations.store.setState({ conversations: [], activeConvoId: null, hydrated: false, cursor: null, hasMore: true });
});
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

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
    fireEvent.click(within(card).getByTestId('approval-allow'));
    await waitFor(() => expect(bridge.called('claw_tool_decision')).toHaveLength(1));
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
    expect(bridge.called('convo_upsert').at(-1)!.args.title).toBe('x'.repeat(50) + '…');
    expect(screen.getByTestId('chat-convo-count').textContent).toBe('2 msgs');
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
});
