// The chat view's composer against a fake shell bridge: the commands typed in the message box,
// the focus after an answer, the model's readiness in the box, and the tool switches kept.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { closeChatView, installChatBridge, resetChatView } from '../../test/chatView';
import { AIChatView } from './AIChatView';
import { CHAT_SETTINGS_KEY } from './chatSettings';

type Handler = (args: Record<string, unknown>) => unknown;
let bridge: ReturnType<typeof installChatBridge>;

function setup(extra: Record<string, Handler> = {}) {
  bridge = installChatBridge({ llm_chat: () => ({ answer: 'Sure.' }), ...extra });
}

beforeEach(() => {
  resetChatView();
  localStorage.setItem(CHAT_SETTINGS_KEY, JSON.stringify({ useOrchestrate: false, useWeb: false, useMemory: false }));
});
afterEach(closeChatView);

const box = () => screen.getByTestId('chat-input') as HTMLTextAreaElement;

async function type(text: string) {
  const input = (await screen.findByTestId('chat-input')) as HTMLTextAreaElement;
  await waitFor(() => expect(input.disabled).toBe(false));
  fireEvent.change(input, { target: { value: text } });
}

describe('the chat composer', () => {
  it('sends with Send, puts the focus back in the box once answered, and empties the conversation with /clear', async () => {
    setup();
    render(<AIChatView />);
    await type('Hello');
    const send = screen.getByTestId('chat-send');
    send.focus();
    fireEvent.click(send);
    await waitFor(() => expect(screen.getByTestId('chat-msg-assistant').textContent).toContain('Sure.'));
    await waitFor(() => expect(document.activeElement).toBe(box()));
    expect(box().value).toBe('');

    await type('/clear');
    fireEvent.keyDown(box(), { key: 'Enter' });
    await screen.findByTestId('chat-empty');
    expect(box().value).toBe('');
    expect(bridge.called('llm_chat')).toHaveLength(1);
    expect(bridge.called('convo_upsert').at(-1)!.args).toMatchObject({ messages: [] });
  });

  it('New chat puts the focus in the message box, where the next keys are typed', async () => {
    setup();
    render(<AIChatView />);
    await type('');
    const made = bridge.called('convo_upsert').length;
    const button = screen.getByTestId('chat-new');
    button.focus();
    fireEvent.click(button);
    expect(document.activeElement).toBe(box());
    await waitFor(() => expect(bridge.called('convo_upsert').length).toBe(made + 1));
  });

  it('renames the conversation with /rename through the prompt, without a turn', async () => {
    setup();
    render(<AIChatView />);
    await type('/rename');
    fireEvent.keyDown(box(), { key: 'Enter' });
    const name = await screen.findByTestId('prompt-input');
    fireEvent.change(name, { target: { value: '  Travel plans  ' } });
    fireEvent.click(screen.getByTestId('prompt-confirm'));
    await waitFor(() => expect(screen.getByTestId('chat-convo-title').textContent).toBe('Travel plans'));
    expect(box().value).toBe('');
    expect(bridge.called('llm_chat')).toHaveLength(0);
  });

  it.each([
    ['no model file', { server_running: false, model_path: null }, null, '⚠️ No model found.\n\nPlace a GGUF file in ~/models/.'],
    ['a failed start', { server_running: false, model_path: '/m.gguf' }, 'port in use', '⚠️ Server start failed: port in use'],
  ])('with %s the box says the server is unavailable and the notice why', async (_what, status, refusal, notice) => {
    setup({
      llm_check_status: () => status,
      llm_start_server: () => {
        throw refusal;
      },
    });
    render(<AIChatView />);
    await waitFor(() => expect(screen.getByTestId('chat-notice').textContent).toBe(notice));
    expect(box().disabled).toBe(true);
    expect(box().placeholder).toBe('Server unavailable');
    expect((screen.getByTestId('chat-send') as HTMLButtonElement).disabled).toBe(true);
  });

  it('keeps a tool switch as set for the next opening', async () => {
    setup();
    const { unmount } = render(<AIChatView />);
    fireEvent.click(await screen.findByTestId('chat-tool-memory'));
    expect(JSON.parse(localStorage.getItem(CHAT_SETTINGS_KEY)!)).toMatchObject({ useMemory: true, useWeb: false });
    unmount();
    render(<AIChatView />);
    expect((await screen.findByTestId('chat-tool-memory') as HTMLInputElement).checked).toBe(true);
  });
});
