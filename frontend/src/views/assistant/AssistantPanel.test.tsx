// The floating panel against a fake shell bridge: readiness of the local server, streaming with
// its caret and thinking, commands, cancelling with Escape, memory, and card mode.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { appStore } from '../../store';
import { openAssistantPanel } from '../../store/slices/assistant';
import { installFakeBridge } from '../../test/fakes';
import { cueLine } from '../../test/records';
import { AssistantPanel } from './AssistantPanel';
import { forgetPanelConversations } from './conversation';

type Bridge = ReturnType<typeof installFakeBridge>;
type Handler = (args: Record<string, unknown>) => unknown;

let bridge: Bridge;
// What the fake model streams for one request; the test sends it when it likes.
let pending: { id: string; args: Record<string, unknown> }[];

function setup(extra: Record<string, Handler> = {}, status = { server_running: true, model_path: '/models/m.gguf' }) {
  pending = [];
  bridge = installFakeBridge({
    llm_check_status: () => status,
    llm_start_server: () => null,
    provider_status: () => ({ active_provider: 'local' }),
    setting_get: () => null,
    learner_axes_summary: () => null,
    learner_signals_summary: () => null,
    agent_weakpoints_global: () => [],
    memory_index_video: () => ({ indexed: 1 }),
    memory_search: () => [],
    llm_chat_stream: (args) => {
      pending.push({ id: String(args.requestId), args });
      return null;
    },
    llm_cancel_stream: ({ requestId }) => {
      bridge.emit(`llm-stream-${requestId}`, { type: 'cancelled' });
      return null;
    },
    ...extra,
  });
}

const stream = (payload: unknown) => act(() => bridge.emit(`llm-stream-${pending[pending.length - 1].id}`, payload));
const input = () => screen.getByTestId('assistant-input') as HTMLTextAreaElement;

async function openPanel() {
  fireEvent.click(screen.getByTestId('assistant-button'));
  await waitFor(() => expect(screen.getByTestId('assistant-status').textContent).toBe('Local LLM · Ready'));
}

async function ask(text: string) {
  fireEvent.change(input(), { target: { value: text } });
  fireEvent.keyDown(input(), { key: 'Enter' });
}

beforeEach(() => {
  appStore.setState({
    activeProvider: 'local',
    assistantOpen: false,
    selectedMedia: { id: 7, path: '/m/sample.mp4', title: 'Sample · Vellumora' },
    videoId: 7,
    subtitles: [
      cueLine(1, 0, 1, 'first'),
      cueLine(2, 1, 2, 'second', { speaker: 'Ann' }),
    ],
    activeSubtitleId: 2,
  });
});
afterEach(() => {
  cleanup();
  forgetPanelConversations();
  delete window.__VELLUMORA__;
});

describe('assistant panel', () => {
  it('streams an answer with a caret, keeps thinking apart and sends the item as context', async () => {
    setup();
    render(<AssistantPanel mode="media" />);
    expect(screen.getByTestId('assistant-button').getAttribute('title')).toBe('Local LLM Chat');
    await openPanel();
    expect(screen.getByTestId('assistant-empty').textContent).toContain("Ask anything about what you're watching");
    expect(screen.getAllByTestId('assistant-suggestion')).toHaveLength(3);
    await ask('Hi there');
    await waitFor(() => expect(pending).toHaveLength(1));
    const system = (pending[0].args.messages as { role: string; content: string }[])[0];
    expect(system.content).toContain('Video: "Sample · Vellumora"');
    expect(system.content).toContain('Subtitle context (► = current):\n  first\n► [Ann] second');
    expect(pending[0].args.maxTokens).toBe(768);
    expect(screen.getByTestId('assistant-dots')).toBeTruthy();
    stream({ type: 'chunk', delta: '<think>plan</think>Hel' });
    await waitFor(() => expect(screen.getByTestId('assistant-streaming').textContent).toContain('Hel'));
    expect(screen.getByTestId('assistant-caret')).toBeTruthy();
    stream({ type: 'chunk', delta: 'lo' });
    stream({ type: 'done' });
    await waitFor(() => expect(screen.getAllByTestId('assistant-msg-assistant')).toHaveLength(1));
    const answer = screen.getByTestId('assistant-msg-assistant');
    expect(answer.textContent).toContain('Hello');
    expect(answer.textContent).not.toContain('plan</think>');
    expect(screen.getByTestId('assistant-thinking').textContent).toContain('Thinking process');
    expect(screen.getByTestId('assistant-memory-status').getAttribute('data-kind')).toBe('empty');
    expect(screen.queryByTestId('memory-intro')).toBeNull();
  });

  it('introduces memory after an answer that used it, once', async () => {
    localStorage.removeItem('llm_memory_intro_seen');
    setup({ memory_search: () => [{ id: 'h1', text: 'second', start_time: 1 }] });
    render(<AssistantPanel mode="media" />);
    await openPanel();
    await ask('What did Ann say?');
    await waitFor(() => expect(pending).toHaveLength(1));
    stream({ type: 'done', answer: 'She said second.' });
    await waitFor(() => expect(screen.getByTestId('assistant-memory-status').getAttribute('data-kind')).toBe('used'));
    expect(screen.getByTestId('memory-intro').textContent).toContain('Tap the 🧠 chip below');
    fireEvent.click(screen.getByTestId('memory-intro-close'));
    expect(screen.queryByTestId('memory-intro')).toBeNull();
    expect(localStorage.getItem('llm_memory_intro_seen')).toBe('1');
  });

  it('answers commands without a model and clears the chat', async () => {
    setup();
    render(<AssistantPanel mode="media" />);
    await openPanel();
    await ask('/foo');
    await waitFor(() => expect(screen.getByTestId('assistant-msg-assistant').textContent).toContain('Unknown command: /foo'));
    expect(screen.getByTestId('assistant-msg-assistant').textContent).toContain('Available commands:');
    await ask('/clear');
    await waitFor(() => expect(screen.queryAllByTestId('assistant-msg-user')).toHaveLength(0));
    expect(bridge.called('llm_chat_stream')).toHaveLength(0);
  });

  it('Escape while streaming cancels the request; a failed memory search still asks the model', async () => {
    setup({
      memory_search: () => {
        throw 'index offline';
      },
    });
    render(<AssistantPanel mode="media" />);
    await openPanel();
    await ask('What is this?');
    await waitFor(() => expect(pending).toHaveLength(1));
    stream({ type: 'chunk', delta: 'Part' });
    fireEvent.keyDown(input(), { key: 'Escape' });
    await waitFor(() => expect(bridge.called('llm_cancel_stream')).toHaveLength(1));
    expect(bridge.called('llm_cancel_stream')[0].args.requestId).toBe(pending[0].id);
    await waitFor(() => expect(screen.getByTestId('assistant-msg-assistant').textContent).toContain('Part'));
    expect(screen.getByTestId('assistant-memory-status').getAttribute('data-kind')).toBe('error');
  });

  it('marks an answer stopped with Escape, and each message can be copied for a while', async () => {
    setup();
    const written: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t: string) => void written.push(t) } });
    render(<AssistantPanel mode="media" />);
    await openPanel();
    await ask('Tell me a story');
    await waitFor(() => expect(pending).toHaveLength(1));
    stream({ type: 'chunk', delta: 'Once upon' });
    fireEvent.keyDown(input(), { key: 'Escape' });
    await waitFor(() => expect(screen.getByTestId('assistant-stopped').textContent).toBe('Stopped'));
    expect(screen.getByTestId('assistant-msg-assistant').getAttribute('data-stopped')).toBe('true');
    const copy = screen.getAllByTestId('assistant-copy').at(-1)!;
    expect(copy.textContent).toBe('Copy');
    fireEvent.click(copy);
    await waitFor(() => expect(copy.textContent).toBe('Copied'));
    expect(written).toEqual(['Once upon']);
    await waitFor(() => expect(copy.textContent).toBe('Copy'), { timeout: 3000 });
  });

  it.each([
    ['empty', () => [], "Couldn't find subtitles related to this question."],
    [
      'error',
      () => {
        throw 'no embedding model';
      },
      'Memory search failed. Please try again shortly.',
    ],
    ['used', () => [{ id: 'h1', text: 'second<br/>line', startTime: 61 }, { id: 'h2', text: 'first', startTime: 0 }], '🧠 2 references'],
    [
      'error',
      () => {
        throw 'Failed to load embedding model.onnx: Model file not found: /data/models/model.onnx';
      },
      'No text-embedding model is installed: download “Multilingual embeddings (e5-small)” in Settings → AI → AI Models.',
    ],
  ])('the memory chip of a %s search', async (kind, search, text) => {
    setup({ memory_search: search as Handler });
    render(<AssistantPanel mode="media" />);
    await openPanel();
    await ask('What did Ann say?');
    await waitFor(() => expect(pending).toHaveLength(1));
    stream({ type: 'done', answer: 'She said second.' });
    await waitFor(() => expect(screen.getByTestId('assistant-memory-status').getAttribute('data-kind')).toBe(kind));
    expect(screen.getByTestId('assistant-memory-status').textContent).toBe(text);
    if (kind === 'used') {
      fireEvent.click(screen.getByTestId('assistant-memory-chip'));
      expect(screen.getByTestId('assistant-references').textContent).toContain('[1:01] “second line”');
    }
  });

  it('says it remembers the video only after an index that wrote something without errors', async () => {
    for (const [videoId, result, remembered] of [
      [31, { indexed: 0, errors: 4 }, false],
      [32, { indexed: 0, skipped: 0, errors: 0 }, false],
      [33, { indexed: 5, errors: 0 }, true],
    ] as const) {
      appStore.setState({ videoId, assistantOpen: false });
      setup({ memory_index_video: () => result });
      render(<AssistantPanel mode="media" />);
      await openPanel();
      await waitFor(() => expect(bridge.called('memory_index_video')).toHaveLength(1));
      if (remembered) await waitFor(() => expect(screen.getByTestId('assistant-memory-line').textContent).toBe('I remember this video'));
      else await waitFor(() => expect(screen.queryByTestId('assistant-memory-line')).toBeNull());
      cleanup();
    }
  });

  it('edits a copy of the settings: nothing changes until saved, defaults restore the copy, re-index reports', async () => {
    localStorage.removeItem('llm_chat_settings');
    let reindex: Handler = () => ({ indexed: 0, errors: 3 });
    setup({ memory_reindex_video: (a) => reindex(a) });
    render(<AssistantPanel mode="media" />);
    await openPanel();
    fireEvent.click(screen.getByTestId('assistant-settings-open'));
    expect(screen.getByTestId('assistant-back').textContent).toContain('back');
    expect(screen.getByTestId('assistant-settings').textContent).toContain('Subtitle context and video title are added automatically.');
    expect(screen.getByTestId('assistant-settings').textContent).toContain('Includes ±2 subtitle lines around the current one in every request.');
    fireEvent.change(screen.getByTestId('assistant-set-max-tokens'), { target: { value: '1024' } });
    fireEvent.click(screen.getByTestId('assistant-set-subtitles'));
    // Back without saving: the change is dropped.
    fireEvent.click(screen.getByTestId('assistant-back'));
    expect(localStorage.getItem('llm_chat_settings')).toBeNull();
    fireEvent.click(screen.getByTestId('assistant-settings-open'));
    expect((screen.getByTestId('assistant-set-max-tokens') as HTMLInputElement).value).toBe('768');

    fireEvent.click(screen.getByTestId('assistant-reindex'));
    await waitFor(() => expect(screen.getByTestId('assistant-reindex-status').textContent).toBe('Re-index failed'));
    expect(screen.queryByTestId('memory-model-missing')).toBeNull();
    // Without an embedding model the failure says what is missing and where to get it.
    reindex = () => ({ indexed: 0, errors: 3, error: 'Failed to load embedding model.onnx: Model file not found: /m/model.onnx' });
    fireEvent.click(screen.getByTestId('assistant-reindex'));
    await waitFor(() => expect(screen.getByTestId('memory-model-missing').textContent).toContain('“Multilingual embeddings (e5-small)” in Settings → AI → AI Models'));
    expect(screen.getByTestId('assistant-reindex-status').textContent).toBe('Re-index failed');
    reindex = () => ({ indexed: 4, errors: 0 });
    fireEvent.click(screen.getByTestId('assistant-reindex'));
    await waitFor(() => expect(screen.getByTestId('assistant-reindex-status').textContent).toBe('Re-indexed ✓'));
    expect(bridge.called('memory_reindex_video')[0].args).toEqual({ videoId: 7 });

    fireEvent.change(screen.getByTestId('assistant-set-prompt'), { target: { value: 'Be brief.' } });
    fireEvent.change(screen.getByTestId('assistant-set-scope'), { target: { value: 'library' } });
    fireEvent.click(screen.getByTestId('assistant-set-defaults'));
    expect((screen.getByTestId('assistant-set-prompt') as HTMLTextAreaElement).value).toMatch(/^You are a helpful language tutor/);
    fireEvent.change(screen.getByTestId('assistant-set-prompt'), { target: { value: 'Be brief.' } });
    fireEvent.change(screen.getByTestId('assistant-set-max-tokens'), { target: { value: '256' } });
    fireEvent.click(screen.getByTestId('assistant-set-save'));
    expect(JSON.parse(localStorage.getItem('llm_chat_settings')!)).toEqual({
      systemPrompt: 'Be brief.',
      includeSubtitleContext: true,
      maxTokens: 256,
      useVideoMemory: true,
      memoryScope: 'video',
    });
    await ask('Hi');
    await waitFor(() => expect(pending).toHaveLength(1));
    expect(pending[0].args.maxTokens).toBe(256);
    expect((pending[0].args.messages as { content: string }[])[0].content).toMatch(/^Be brief\./);
    localStorage.removeItem('llm_chat_settings');
  });

  it("the face hops on opening, reacts to the frame's notices and listens while a capture runs", async () => {
    const { raiseVoiceCapture, lowerVoiceCapture, triggerFaceReaction } = await import('../../shared/assistant/faceSignals');
    setup();
    render(<AssistantPanel mode="media" />);
    const face = () => screen.getByTestId('assistant-button').querySelector('svg')!.getAttribute('data-face-state');
    fireEvent.click(screen.getByTestId('assistant-button'));
    expect(face()).toBe('hop');
    for (const [kind, reaction] of [['error', 'oops'], ['success', 'happy'], ['reward', 'happy'], ['info', 'nudge']] as const) {
      act(() => appStore.getState().notify(`a ${kind} notice`, kind));
      expect(face()).toBe(reaction);
    }
    act(() => triggerFaceReaction('happy'));
    expect(face()).toBe('happy');
    await waitFor(() => expect(face()).toBe('idle'), { timeout: 4000 });
    act(() => raiseVoiceCapture());
    expect(face()).toBe('listening');
    act(() => lowerVoiceCapture());
    expect(face()).toBe('idle');
  });

  it('says the model is missing and keeps the input disabled', async () => {
    setup({}, { server_running: false, model_path: null as unknown as string });
    render(<AssistantPanel mode="media" />);
    fireEvent.click(screen.getByTestId('assistant-button'));
    await waitFor(() => expect(screen.getByTestId('assistant-status').textContent).toBe('Model not found'));
    expect(input().disabled).toBe(true);
    expect(screen.getByTestId('assistant-msg-assistant').textContent).toContain('download script');
    expect(bridge.called('llm_start_server')).toHaveLength(0);
  });

  it('starts the server, and shows a failed start in the chat', async () => {
    setup({ llm_start_server: () => { throw 'port busy'; } }, { server_running: false, model_path: '/m.gguf' });
    render(<AssistantPanel mode="media" />);
    fireEvent.click(screen.getByTestId('assistant-button'));
    await waitFor(() => expect(screen.getByTestId('assistant-status').textContent).toBe('Error'));
    expect(screen.getByTestId('assistant-msg-text').textContent).toBe('⚠️ Failed to start server: port busy');
  });

  it('regenerates the last answer: the chat goes back to its question, which is asked again with the same history', async () => {
    setup();
    render(<AssistantPanel mode="media" />);
    await openPanel();
    await ask('First?');
    await waitFor(() => expect(pending).toHaveLength(1));
    stream({ type: 'done', answer: 'One.' });
    await waitFor(() => expect(screen.getAllByTestId('assistant-msg-assistant')).toHaveLength(1));
    await ask('Second?');
    await waitFor(() => expect(pending).toHaveLength(2));
    // Nothing to regenerate while an answer streams.
    expect(screen.queryByTestId('assistant-regenerate')).toBeNull();
    stream({ type: 'done', answer: 'Two.' });
    await waitFor(() => expect(screen.getAllByTestId('assistant-msg-assistant')).toHaveLength(2));
    const offered = screen.getAllByTestId('assistant-regenerate');
    expect(offered).toHaveLength(1);
    expect(offered[0].closest('[data-testid="assistant-msg-assistant"]')!.textContent).toContain('Two.');
    fireEvent.click(offered[0]);
    await waitFor(() => expect(pending).toHaveLength(3));
    const turns = (m: { args: Record<string, unknown> }) => (m.args.messages as { role: string; content: string }[]).slice(1);
    expect(turns(pending[2])).toEqual(turns(pending[1]));
    expect(screen.getAllByTestId('assistant-msg-assistant').map((m) => m.textContent)).toEqual([expect.stringContaining('One.')]);
    stream({ type: 'done', answer: 'Two, again.' });
    await waitFor(() => expect(screen.getAllByTestId('assistant-msg-assistant')).toHaveLength(2));
    expect(screen.getAllByTestId('assistant-msg-user').map((m) => m.querySelector('[data-testid="assistant-msg-text"]')!.textContent)).toEqual(['First?', 'Second?']);
    expect(screen.getAllByTestId('assistant-msg-assistant')[1].textContent).toContain('Two, again.');
  });

  it('keeps the conversation while the page lives, with an answer that streams meanwhile; another card starts over', async () => {
    setup();
    const first = render(<AssistantPanel mode="media" />);
    await openPanel();
    await ask('Kept?');
    await waitFor(() => expect(pending).toHaveLength(1));
    stream({ type: 'chunk', delta: 'Yes, ' });
    first.unmount();
    stream({ type: 'chunk', delta: 'kept.' });
    render(<AssistantPanel mode="media" />);
    await waitFor(() => expect(screen.getByTestId('assistant-streaming').textContent).toContain('Yes, kept.'));
    stream({ type: 'done' });
    await waitFor(() => expect(screen.getByTestId('assistant-msg-assistant').textContent).toContain('Yes, kept.'));
    expect(screen.getByTestId('assistant-msg-user').textContent).toContain('Kept?');
    cleanup();

    const card = { kind: 'word' as const, lang: 'en', sentence: 'A cat sat.', word: 'cat' };
    act(() => appStore.setState({ assistantOpen: false }));
    const carded = render(<AssistantPanel mode="card" card={card} cardKey="c1" />);
    act(() => openAssistantPanel({ mode: 'card' }));
    await waitFor(() => expect(screen.getByTestId('assistant-status').textContent).toBe('Local LLM · Ready'));
    await ask('/help');
    await waitFor(() => expect(screen.getAllByTestId('assistant-msg-assistant')).toHaveLength(1));
    carded.unmount();
    render(<AssistantPanel mode="card" card={card} cardKey="c1" />);
    expect(screen.getAllByTestId('assistant-msg-user')).toHaveLength(1);
    cleanup();
    render(<AssistantPanel mode="card" card={card} cardKey="c2" />);
    expect(screen.queryAllByTestId('assistant-msg-user')).toHaveLength(0);
    expect(screen.getByTestId('assistant-empty')).toBeTruthy();
  });

  it('puts the focus in the settings page, back on the settings button when it closes, and on the face when the panel closes', async () => {
    setup();
    render(<AssistantPanel mode="media" />);
    await openPanel();
    fireEvent.click(screen.getByTestId('assistant-settings-open'));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('assistant-set-prompt')));
    fireEvent.click(screen.getByTestId('assistant-back'));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('assistant-settings-open')));
    fireEvent.click(screen.getByTestId('assistant-settings-open'));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('assistant-set-prompt')));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('assistant-settings-open')));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByTestId('assistant-panel')).toBeNull());
    expect(document.activeElement).toBe(screen.getByTestId('assistant-button'));
  });

  it('opens in card mode with a draft and drops the learner block for a Japanese card', async () => {
    setup({ setting_get: ({ key }) => (key === 'learner_profile' ? JSON.stringify({ level: 'B1' }) : null) });
    const card = { kind: 'word' as const, lang: 'ja', sentence: '猫が好き', word: '猫' };
    render(<AssistantPanel mode="card" card={card} cardKey="c1" />);
    act(() => openAssistantPanel({ mode: 'card', draft: 'What does “猫” mean here?' }));
    await waitFor(() => expect(input().value).toBe('What does “猫” mean here?'));
    await waitFor(() => expect(screen.getByTestId('assistant-status').textContent).toBe('Local LLM · Ready'));
    expect(input().placeholder).toBe('Ask about this card…');
    fireEvent.keyDown(input(), { key: 'Enter' });
    await waitFor(() => expect(pending).toHaveLength(1));
    const system = (pending[0].args.messages as { content: string }[])[0].content;
    expect(system).not.toContain('Learner profile');
    expect(system).toContain('The card is in Japanese.');
    expect(bridge.called('memory_search')).toHaveLength(0);
  });
});

describe('the panel acts on its state as it is when the learner acts', () => {
  it('asks nothing more while an answer comes, however quickly the learner presses Enter again', async () => {
    setup();
    render(<AssistantPanel mode="media" />);
    await openPanel();
    await ask('Once?');
    await ask('Again?');
    await waitFor(() => expect(pending).toHaveLength(1));
    expect(screen.getAllByTestId('assistant-msg-user')).toHaveLength(1);
    expect(input().value).toBe('Again?');
    stream({ type: 'done', answer: 'Once.' });
    await waitFor(() => expect(screen.getAllByTestId('assistant-msg-assistant')).toHaveLength(1));
    expect(bridge.called('llm_chat_stream')).toHaveLength(1);
  });

  it('checks the local server again at the next opening after one closed while it started', async () => {
    let running = false;
    let started: (v: unknown) => void = () => {};
    setup({
      llm_check_status: () => ({ server_running: running, model_path: '/m.gguf' }),
      llm_start_server: () => new Promise((r) => (started = r)),
    });
    render(<AssistantPanel mode="media" />);
    fireEvent.click(screen.getByTestId('assistant-button'));
    await waitFor(() => expect(screen.getByTestId('assistant-status').textContent).toBe('Starting server…'));
    fireEvent.click(screen.getByTestId('assistant-button'));
    expect(screen.queryByTestId('assistant-panel')).toBeNull();
    running = true;
    await act(async () => started(null));
    await openPanel();
    expect(bridge.called('llm_check_status')).toHaveLength(2);
    expect(bridge.called('llm_start_server')).toHaveLength(1);
  });
});

describe('model text', () => {
  it('renders no raw HTML and opens only https and mailto links through the shell', async () => {
    const { Markdown } = await import('./Markdown');
    setup({ open_url: () => null });
    const { container } = render(
      <Markdown text={'<img src=x onerror="alert(1)"><b>bold?</b> [safe](https://example.org) [bad](javascript:alert(1)) [file](file:///etc/passwd)'} />,
    );
    expect(container.querySelector('img, b, script')).toBeNull();
    const links = [...container.querySelectorAll('a')];
    for (const a of links) fireEvent.click(a);
    await waitFor(() => expect(bridge.called('open_url')).toHaveLength(1));
    expect(bridge.called('open_url')[0].args).toEqual({ url: 'https://example.org' });
    expect(links.filter((a) => a.getAttribute('href'))).toHaveLength(1);
  });
});

describe("an answer's lines", () => {
  it('show as written: a single break, a tag, a list and a table keep their shape, and code keeps its text', async () => {
    const { Markdown } = await import('./Markdown');
    const { answerMarkdown } = await import('./rules');
    const text = 'First line\nsecond line<br/>third\n\n\n\nNext:\n- a\n- b\n\n| w | n |\n|---|---|\n| x | 1 |\n\n```py\nprint("a")\nprint("b<br>")\n```';
    const { container } = render(<Markdown text={answerMarkdown(text)} />);
    const [first] = [...container.querySelectorAll('p')];
    expect(first.innerHTML).toBe('First line<br>\nsecond line<br>\nthird');
    expect([...container.querySelectorAll('li')].map((li) => li.textContent)).toEqual(['a', 'b']);
    expect([...container.querySelectorAll('td')].map((td) => td.textContent)).toEqual(['x', '1']);
    expect(container.querySelector('pre code')!.textContent).toBe('print("a")\nprint("b<br>")\n');
    expect(container.querySelectorAll('p')).toHaveLength(2);
  });
});
