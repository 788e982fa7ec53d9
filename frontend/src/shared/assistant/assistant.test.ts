import { describe, expect, it, vi } from 'vitest';
import { embeddingModelMissing, memoryFailure, memoryFailureLine, modelMissingText, modelsPlace } from './memoryModel';
import { t } from '../../i18n/t';
import { fakeInvoke } from '../../test/fakes';
import { cueLine } from '../../test/records';
import { readAssessment } from '../levelAssessment';
import { addApproval, applyStep } from './agentSteps';
import { elapsedLabel, findSnippet, firstMessageTitle, conversationTitleFrom, insertAtCaret, memoryQuery, plainText, relativeTimeLabel, safeFileName, snippetText } from './chatText';
import { panelCommand } from './commands';
import { buildLearnerContext, type LearnerSources } from './learnerContext';
import { loadLearnerMemory, mergeFacts, mineLearnerMemory, parseFacts, type Fact } from './learnerMemory';
import { cardSystemText, DEFAULT_PANEL_SETTINGS, mediaSystemText, panelSuggestions, type CardContext } from './prompts';
import { StreamingChat } from './stream';
import { splitThinking, visibleAnswer } from './thinking';
import { compactHistory, estimateTokens, messageTokens, OMISSION_MARKER, SUMMARY_HEADING, type Turn } from './tokens';
import { startVoiceSession } from './voiceStart';

const turns = (n: number, text = (i: number) => `message ${i}`): Turn[] =>
  Array.from({ length: n }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: text(i) }));

describe('history sent with a turn', () => {
  it('estimates CJK characters one each and the rest four to a token', () => {
    expect(estimateTokens('안녕 hello')).toBe(4);
    expect(messageTokens({ role: 'user', content: '안녕 hello' })).toBe(8);
    expect(estimateTokens('日本語かな')).toBe(5);
  });

  it('sends ten messages whole and asks no summary', async () => {
    const summarise = vi.fn();
    const out = await compactHistory(turns(10), null, summarise);
    expect(out.messages).toHaveLength(10);
    expect(summarise).not.toHaveBeenCalled();
  });

  it('keeps the opening and the last eight around the marker for a short eleventh message', async () => {
    const history = turns(11);
    const out = await compactHistory(history, null, vi.fn());
    expect(out.messages.map((m) => m.content)).toEqual([
      'message 0', 'message 1', OMISSION_MARKER, ...history.slice(3).map((m) => m.content),
    ]);
  });

  it('puts a summary in the marker\'s place once the middle passes the budget', async () => {
    const long = turns(14, (i) => `${i} ${'word '.repeat(1200)}`);
    const summarise = vi.fn(async (req: Turn[]) => {
      expect(req[0].content).toContain('You maintain a rolling summary');
      expect(req[1].content).toMatch(/^Prior summary:\n\(none yet\)\n\nNew turns:\nuser: 2 /);
      return '```\n- topic: travel\n```';
    });
    const out = await compactHistory(long, null, summarise);
    expect(summarise).toHaveBeenCalledOnce();
    expect(out.messages[2].content).toBe(`${SUMMARY_HEADING}\n- topic: travel`);
    expect(out.summary).toEqual({ text: '- topic: travel', covered: 4 });
  });

  it.each([
    ['no prior summary', null, OMISSION_MARKER],
    ['a prior summary', { text: 'old bullets', covered: 2 }, `${SUMMARY_HEADING}\nold bullets`],
  ])('a failed summary never fails the turn (%s)', async (_name, prior, gap) => {
    const long = turns(14, (i) => `${i} ${'word '.repeat(1200)}`);
    const out = await compactHistory(long, prior, async () => {
      throw new Error('model down');
    });
    expect(out.messages).toHaveLength(11);
    expect(out.messages[2].content).toBe(gap);
    expect(out.summary).toEqual(prior);
  });
});

describe('streamed answers', () => {
  it.each([
    ['<think>plan</think>Hello', false, 'answer', 'Hello'],
    ['<think>plan</think>Hello', true, 'answer', 'Hello'],
    ['<think>still planning', false, 'answer', ''],
    ['<think>still planning', true, 'thinking', ''],
    ['plan without its opening</think>  Hi', true, 'answer', 'Hi'],
    ['nothing closed yet', true, 'thinking', ''],
    ['A<think>x</think>B<think>y</think>C', false, 'answer', 'ABC'],
  ] as const)('%s (thinking emitted: %s)', (text, emitted, phase, shown) => {
    expect(visibleAnswer(text, emitted)).toEqual({ phase, text: shown });
  });

  it('keeps the thinking apart from a finished answer', () => {
    expect(splitThinking('<think>plan</think>Hello')).toEqual({ answer: 'Hello', thinking: 'plan' });
    expect(splitThinking('Hello', 'from the stream')).toEqual({ answer: 'Hello', thinking: 'from the stream' });
  });

  function fakeStream(onCall: (emit: (p: unknown) => void, args: Record<string, unknown>) => void) {
    const handlers = new Map<string, (e: { payload: unknown }) => void>();
    const listen = vi.fn(async (event: string, h: (e: { payload: unknown }) => void) => {
      handlers.set(event, h);
      return () => handlers.delete(event);
    });
    const invoke = fakeInvoke({
      llm_chat_stream: (args) => {
        const emit = (p: unknown) => handlers.get(`llm-stream-${args.requestId}`)?.({ payload: p });
        queueMicrotask(() => onCall(emit, args));
        return null;
      },
      llm_cancel_stream: () => null,
    });
    return { chat: new StreamingChat(invoke, listen), invoke, handlers };
  }

  it('gathers chunks and tool calls, then ends with the done event and lets go of the event', async () => {
    const { chat, invoke, handlers } = fakeStream((emit) => {
      emit({ type: 'chunk', delta: 'Hel' });
      emit({ type: 'tool', tool: 'web_search', input: 'q', output: 'r', ok: true });
      emit({ type: 'chunk', delta: 'lo' });
      emit({ type: 'done' });
    });
    const result = await chat.run([{ role: 'user', content: 'hi' }], 768);
    expect(result).toEqual({ answer: 'Hello', toolLog: [{ tool: 'web_search', input: 'q', output: 'r', ok: true }] });
    expect(invoke.called('llm_chat_stream')[0].args).toMatchObject({ maxTokens: 768, libraryTools: false });
    expect(String(invoke.called('llm_chat_stream')[0].args.requestId)).toMatch(/^[0-9a-z]{9,}$/);
    expect(handlers.size).toBe(0);
    expect(chat.streamingId).toBeNull();
  });

  it('stops the running request and ends as cancelled; an error event rejects with its text', async () => {
    const { chat, invoke } = fakeStream((emit) => {
      emit({ type: 'chunk', delta: 'part' });
      chat.stop();
      emit({ type: 'cancelled' });
    });
    await expect(chat.run([], 64)).resolves.toEqual({ answer: 'part', cancelled: true });
    expect(invoke.called('llm_cancel_stream')[0].args.requestId).toBe(invoke.called('llm_chat_stream')[0].args.requestId);
    const failing = fakeStream((emit) => emit({ type: 'error' }));
    await expect(failing.chat.run([], 64)).rejects.toThrow('Stream error');
  });
});

describe('panel commands', () => {
  it('clears, and answers an unknown command with the list', () => {
    expect(panelCommand('/clear')).toEqual({ kind: 'clear' });
    expect(panelCommand('hello')).toBeNull();
    expect(panelCommand('/foo bar')).toEqual({
      kind: 'answer',
      text: 'Unknown command: /foo\n\nAvailable commands:\n/clear — Clear chat history\n/help — List available commands',
    });
    expect(panelCommand('/help', 'ja')).toEqual({ kind: 'answer', text: '/clear — 会話の履歴を消去\n/help — 使えるコマンドを一覧表示' });
  });

  it('suggests in the interface language, with the card word in place', () => {
    expect(panelSuggestions(null)[0]).toBe('Translate the current subtitle');
    expect(panelSuggestions({ kind: 'word', word: 'tide' } as CardContext, 'ko').slice(0, 2)).toEqual(['"tide"의 문법을 설명해 주세요', '"tide"로 예문을 더 보여 주세요']);
    expect(panelSuggestions({ kind: 'sentence' } as CardContext, 'zh')).toEqual(['解释一下这个句子', '讲解这个句子的语法', '给我一些类似的句子']);
  });
});

describe('system texts', () => {
  const cues = [1, 2, 3, 4, 5, 6].map((id) => cueLine(id, id, id + 1, `line ${id}`, { speaker: id === 4 ? 'Ann' : null }));

  it('names the item and marks the current cue among two either side', () => {
    const text = mediaSystemText(DEFAULT_PANEL_SETTINGS, '', { title: 'Sample · Vellumora', cues, activeCueId: 4 });
    expect(text.split('\n').slice(1)).toEqual([
      'Video: "Sample · Vellumora"',
      'Subtitle context (► = current):',
      '  line 2',
      '  line 3',
      '► [Ann] line 4',
      '  line 5',
      '  line 6',
    ]);
  });

  it('leaves the learner block out of a Japanese card and keeps practice words in Japanese', () => {
    const card = { kind: 'word' as const, lang: 'ja', sentence: '猫が好きです', word: '猫' };
    const ja = cardSystemText(DEFAULT_PANEL_SETTINGS, 'Learner profile:\n- Level: B1', card);
    expect(ja).not.toContain('Learner profile');
    expect(ja).toContain('Do not suggest English words to practise; any new words or examples should be in Japanese.');
    expect(ja).toContain('Card sentence (target word in «»): «猫»が好きです');
    expect(ja).toContain(', not in Japanese. Quote the card\'s words and any example sentences in Japanese,');
    const en = cardSystemText(DEFAULT_PANEL_SETTINGS, 'Learner profile:\n- Level: B1', { kind: 'word', lang: 'en', sentence: 'Ephemeral joys fade.', word: 'ephemeral', headword: 'ephemera' });
    expect(en).toContain('\n\nLearner profile:');
    expect(en).toContain('«Ephemeral» joys fade.');
    expect(en).toContain('Target word: "ephemeral" (dictionary form: "ephemera")');
  });

  it('joins the learner block\'s parts and adds coaching only with its lines', () => {
    const sources: LearnerSources = {
      profile: { level: 'B1', topics: ['food', 'travel'] },
      lastLevel: { date: '2026-12-01', level: 'B2', rationale: '' },
      axes: { pronunciation: { score: 70, attempts: 3, weak_items: [{ label: 'θ', score: 40 }] } },
      signals: null,
      facts: [{ text: 'works as a nurse', addedAt: '2026-12-01' }],
      weakpoints: [],
      coaching: true,
    };
    const text = buildLearnerContext(sources);
    expect(text.split('\n\n')[0]).toBe('Learner profile:\n- Level: B1\n- Preferred topics: food, travel');
    expect(text).toContain('\n\nEstimated level: B2 (as of 2026-12-01)\n\n');
    expect(text).toContain('Things to remember about the learner:\n- works as a nurse');
    expect(text).toMatch(/Adaptive coaching for this conversation:\n- Naturally steer .*\/θ\/.*\n- Coaching must never dominate/);
    expect(buildLearnerContext({ ...sources, coaching: false })).not.toContain('Adaptive coaching');
  });
});

describe('remembered facts', () => {
  const known = (n: number): Fact[] => Array.from({ length: n }, (_, i) => ({ text: `fact ${i}`, addedAt: '2026-01-01' }));

  it('keeps the newest thirty and skips a fact known in another case', () => {
    const merged = mergeFacts(known(30), ['new one', 'new two'], '2026-12-28')!;
    expect(merged).toHaveLength(30);
    expect(merged[0].text).toBe('fact 2');
    expect(merged.slice(-2)).toEqual([{ text: 'new one', addedAt: '2026-12-28' }, { text: 'new two', addedAt: '2026-12-28' }]);
    expect(mergeFacts(known(3), ['  FACT 1 '], '2026-12-28')).toBeNull();
  });

  it('bounds stored and mined facts to 500 characters and 30 entries', () => {
    const stored = JSON.stringify([...known(40), { text: 'x'.repeat(900), addedAt: '' }, { nope: 1 }]);
    const facts = parseFacts(stored);
    expect(facts).toHaveLength(30);
    expect(facts[29].text).toHaveLength(500);
    expect(mergeFacts([], ['y'.repeat(700)], 'd')![0].text).toHaveLength(500);
  });

  it('mines only with a ready model and saves nothing new', async () => {
    const saved: string[] = [];
    const invoke = fakeInvoke({
      provider_status: () => ({ active_provider: 'local' }),
      llm_check_status: () => ({ server_running: true, model_path: '/m.gguf' }),
      setting_get: () => JSON.stringify([{ text: 'Likes jazz', addedAt: '2026-01-01' }]),
      setting_set: (a) => void saved.push(String(a.value)),
      llm_chat: () => ({ answer: 'Here: ["likes JAZZ", "is a nurse"]' }),
    });
    await mineLearnerMemory(invoke, 'user: I am a nurse', () => new Date('2026-12-28T10:00:00Z'));
    const system = invoke.called('llm_chat')[0].args as { messages: Turn[]; maxTokens: number; temperature: number };
    expect(system.maxTokens).toBe(300);
    expect(system.messages[0].content).toContain('Already known (do NOT repeat these):\n- Likes jazz');
    expect(JSON.parse(saved[0])).toEqual([{ text: 'Likes jazz', addedAt: '2026-01-01' }, { text: 'is a nurse', addedAt: '2026-12-28' }]);

    const idle = fakeInvoke({ provider_status: () => ({ active_provider: 'local' }), llm_check_status: () => ({ server_running: false, model_path: '/m' }) });
    await mineLearnerMemory(idle, 'user: hi');
    expect(idle.called('llm_chat')).toHaveLength(0);
    expect(idle.called('llm_start_server')).toHaveLength(0);
  });

  it.each([
    ['a key never stored', () => null, ['[{"text":"is a nurse","addedAt":"2026-12-28"}]']],
    ['a read that fails', () => { throw 'database is locked'; }, []],
  ])('mining after %s', async (_, read, saved) => {
    const invoke = fakeInvoke({
      provider_status: () => ({ active_provider: 'local' }),
      llm_check_status: () => ({ server_running: true, model_path: '/m.gguf' }),
      setting_get: read,
      setting_set: () => null,
      llm_chat: () => ({ answer: '["is a nurse"]' }),
    });
    await mineLearnerMemory(invoke, 'user: I am a nurse', () => new Date('2026-12-28T10:00:00Z'));
    expect(invoke.called('setting_set').map((c) => c.args.value)).toEqual(saved);
    expect(invoke.called('llm_chat')).toHaveLength(saved.length);
  });

  it('gives the tutor no facts, and no error, when the read fails', async () => {
    const invoke = fakeInvoke({ setting_get: () => { throw 'disk I/O error'; } });
    await expect(loadLearnerMemory(invoke)).resolves.toEqual([]);
  });
});

describe('assessment level', () => {
  it.each([
    ['{"level": " B2+ ", "rationale": "ok"}', 'B2+'],
    ['Sure: {"level": "B3", "rationale": "x"}', null],
    ['no json', null],
  ])('%s', (answer, level) => {
    expect(readAssessment(answer)?.level ?? null).toBe(level);
  });
});

describe('chat text helpers', () => {
  it.each([
    ['a/b:c*?', 'a_b_c__'],
    ['', 'conversation'],
    ['x'.repeat(100), 'x'.repeat(80)],
  ])('safeFileName(%j)', (title, name) => expect(safeFileName(title)).toBe(name));

  it('cuts titles where each use wants them', () => {
    expect(conversationTitleFrom('  "What is this?"  ')).toBe('What is this');
    expect(conversationTitleFrom('`Title: `')).toBe('Title');
    expect(conversationTitleFrom('First line!\nsecond')).toBe('First line');
    expect(conversationTitleFrom('a'.repeat(70))).toBe('a'.repeat(60) + '…');
    expect(firstMessageTitle('b'.repeat(70))).toBe('b'.repeat(50) + '…');
  });

  it('searches a referring follow-up with the start of the question before it', () => {
    expect(memoryQuery('why', 'What does ephemeral mean here')).toBe('What does ephemeral mean here\nwhy');
    expect(memoryQuery('Tell me about the history of Rome please', 'earlier')).toBe('Tell me about the history of Rome please');
    expect(memoryQuery('다시 설명해 주실 수 있나요 제발', 'q'.repeat(200))).toBe('q'.repeat(120) + '\n다시 설명해 주실 수 있나요 제발');
  });

  it('inserts at the caret with spaces where the words would touch', () => {
    expect(insertAtCaret('helloworld', 5, 5, 'big')).toEqual({ text: 'hello big world', caret: 9 });
    expect(insertAtCaret('a ', 2, 2, 'b')).toEqual({ text: 'a b', caret: 3 });
  });

  it.each([
    [2000, null],
    [2001, '2s'],
    [59_999, '59s'],
    [65_000, '1m 05s'],
  ])('a step running %i ms reads %s', (ms, label) => expect(elapsedLabel(ms)).toBe(label));
});

describe('agent steps and approvals', () => {
  it('adds one approval per call id', () => {
    const once = addApproval([], { call_id: 'c1', tool: 'bash', input: { command: 'ls' } });
    expect(addApproval(once, { call_id: 'c1', tool: 'bash' })).toBe(once);
    expect(addApproval(once, { call_id: 'c2', tool: 'bash' })).toHaveLength(2);
  });

  it('completes the latest unfinished call of the tool', () => {
    let steps = applyStep([], { tool: 'web_search', input: 'a', done: false }, 0);
    steps = applyStep(steps, { tool: 'web_search', input: 'b', done: false }, 10);
    steps = applyStep(steps, { tool: 'web_search', done: true, output: 'B', ok: true }, 20);
    expect(steps.map((s) => [s.input, s.done, s.output])).toEqual([['a', false, undefined], ['b', true, 'B']]);
  });
});

describe('voice session start', () => {
  it('stops a session left running and tries again after 200 ms', async () => {
    const sleep = vi.fn(async () => undefined);
    const stop = vi.fn(async () => null);
    let n = 0;
    const start = vi.fn(async () => {
      if (++n < 3) throw 'voice session already active';
      return 'ok';
    });
    await expect(startVoiceSession({ start, stop, sleep })).resolves.toBe('ok');
    expect(stop).toHaveBeenCalledTimes(2);
    expect(sleep).toHaveBeenCalledWith(200);
  });

  it('gives up after 15 attempts with the last error, and at once on another error', async () => {
    let n = 0;
    const start = vi.fn(async () => {
      throw `already active (${++n})`;
    });
    await expect(startVoiceSession({ start, stop: async () => null, sleep: async () => undefined })).rejects.toBe('already active (15)');
    expect(start).toHaveBeenCalledTimes(15);
    const other = vi.fn(async () => {
      throw 'no microphone';
    });
    await expect(startVoiceSession({ start: other, stop: async () => null, sleep: async () => undefined })).rejects.toBe('no microphone');
    expect(other).toHaveBeenCalledTimes(1);
  });
});

describe('conversation list labels', () => {
  it('finds the matching words of a message, cut with an ellipsis on either side', () => {
    const messages = [
      { role: 'user', content: 'Hello there' },
      { role: 'assistant', content: 'The present perfect links a past action to now, as in "I have lived here for ten years", unlike the simple past.' },
    ];
    expect(findSnippet(messages, 'PRESENT perfect')).toBe('The present perfect links a past action to now, as in "…');
    expect(findSnippet(messages, 'ten years')).toBe('…"I have lived here for ten years", unlike the simple past.');
    expect(findSnippet(messages, 'nothing like it')).toBeNull();
    // An answer's Markdown is not what the learner reads.
    const answer = [{ role: 'assistant', content: '## Walk\n\n**Walk model answer #1.** Say `walked` for the *past*.' }];
    expect(findSnippet(answer, 'model answer')).toBe('Walk Walk model answer #1. Say walked for the past.');
  });

  it('reads Markdown as one line of plain text', () => {
    const cases: [string, string][] = [
      ['**Walk model answer #1.** Next', 'Walk model answer #1. Next'],
      ['# Title\nBody', 'Title Body'],
      ['- one\n- two\n1. three', 'one two three'],
      ['> quoted *word* and _this_', 'quoted word and this'],
      ['see [the docs](https://example.org) and `code`', 'see the docs and code'],
      // Near misses: marks that are no emphasis stay.
      ['snake_case_name and 2 * 3 * 4', 'snake_case_name and 2 * 3 * 4'],
      ['#hashtag', '#hashtag'],
      // Line-break tags in any case and form are line breaks; a tag of another name stays.
      ['one<br>two<BR/>three<br class="x">four<Br >five', 'one two three four five'],
      ['a<br>- b', 'a b'],
      ['a <brand> b', 'a <brand> b'],
    ];
    for (const [markdown, text] of cases) expect(plainText(markdown), markdown).toBe(text);
    expect(findSnippet([{ role: 'assistant', content: 'Go by<br/>train<BR>tomorrow.' }], 'train')).toBe('Go by train tomorrow.');
    expect(snippetText('  first<br>second\n<BR class="x"/>third ')).toBe('first second third');
  });

  it('labels a time by whole days since it', () => {
    const now = new Date(2026, 5, 20, 18, 0).getTime();
    const at = (days: number) => now - days * 86400000;
    expect(relativeTimeLabel(at(0) - 3600000, 'en', 'Yesterday', now)).toBe(new Date(at(0) - 3600000).toLocaleTimeString('en', { hour: '2-digit', minute: '2-digit' }));
    expect(relativeTimeLabel(at(1), 'en', 'Yesterday', now)).toBe('Yesterday');
    expect(relativeTimeLabel(at(3), 'en', 'Yesterday', now)).toBe(new Date(at(3)).toLocaleDateString('en', { weekday: 'short' }));
    expect(relativeTimeLabel(at(7), 'en', 'Yesterday', now)).toBe(new Date(at(7)).toLocaleDateString('en', { month: 'short', day: 'numeric' }));
    expect(relativeTimeLabel(now + 5000, 'en', 'Yesterday', now)).toMatch(/\d/);
  });
});

describe('a memory without its model', () => {
  it.each([
    ['the index answer of a missing model', 'Failed to load embedding model.onnx: Model file not found: /home/l/models/model.onnx', true],
    ['the same as a rejected error', new Error('Failed to load embedding model.onnx: Model file not found: /m/model.onnx'), true],
    ['a model that does not load', 'Failed to load embedding model.onnx: Protobuf parsing failed', false],
    ['a missing tokenizer', 'Failed to load tokenizer.json: No such file', false],
    ['another failure', 'index busy', false],
    ['nothing', undefined, false],
  ])('%s: %s', (_name, error, missing) => {
    expect(embeddingModelMissing(error)).toBe(missing);
    expect(memoryFailure(error)).toEqual(missing ? { kind: 'error', noModel: true } : { kind: 'error' });
  });
});

describe('the memory line by cause', () => {
  // Each failure of a search, as the panel and the chat word it: the missing model's line stands
  // in place of "try again shortly", which would not come true.
  it.each([
    ['a busy index', 'index busy', { kind: 'retry', key: 'as_memory_chip_error' }],
    ['a model that does not load', 'Failed to load embedding model.onnx: Protobuf parsing failed', { kind: 'retry', key: 'as_memory_chip_error' }],
    ['the missing model', 'Failed to load embedding model.onnx: Model file not found: /m/model.onnx', { kind: 'model-missing' }],
  ])('%s', (_cause, error, line) => {
    const status = memoryFailure(error);
    if (status.kind !== 'error') throw new Error('not a failure');
    expect(memoryFailureLine(status, 'as_memory_chip_error')).toEqual(line);
  });

  it.each([
    ['en', 'Settings → AI → AI Models'],
    ['ko', `${t('ko', 'nav_settings')} → ${t('ko', 'settings_nav_ai')} → ${t('ko', 'settings_ai_models')}`],
  ] as const)('names the place as the settings window does (%s)', (lang, place) => {
    const tr = (key: string, vars?: Record<string, string | number>) => t(lang, key, vars);
    expect(modelsPlace(tr)).toBe(place);
    expect(modelMissingText(tr)).toContain(place);
  });
});
