// The learner profile against a fake shell bridge: topics as chips once each, the whole record
// saved with "Saved" for a moment, and a failed save undone with the reason.
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { appStore } from '../store';
import { ProfileSection, SAVED_MS, addTopics, levelAgreement, weekStart } from './ProfileSection';

type Handler = (args: Record<string, unknown>) => unknown;
let settings: Map<string, string>;
function install(extra: Record<string, Handler> = {}) {
  const handlers: Record<string, Handler> = {
    setting_get: ({ key }) => settings.get(String(key)) ?? null,
    setting_set: ({ key, value }) => void settings.set(String(key), String(value)),
    learner_languages: () => ['it'],
    content_langs: () => [
      { code: 'en', labelEn: 'English', labelNative: 'English' },
      { code: 'it', labelEn: 'Italian', labelNative: 'Italiano' },
    ],
    ...extra,
  };
  window.__VELLUMORA__ = {
    invoke: async (cmd, args = {}) => {
      const h = handlers[cmd];
      if (!h) throw `${cmd}: not available in this build`;
      return h(args);
    },
    listen: async () => () => {},
  };
}
const stored = () => JSON.parse(settings.get('learner_profile') ?? '{}');

beforeEach(() => {
  settings = new Map();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__VELLUMORA__;
});

describe('profile helpers', () => {
  it.each([
    [[], 'travel, Music, travel', ['travel', 'Music']],
    [['travel', 'Music'], 'music', ['travel', 'Music']],
    [['a'], ' , ,b ', ['a', 'b']],
  ])('%j + %s', (current, typed, out) => expect(addTopics(current, typed)).toEqual(out));

  it.each([
    ['it', 1],
    ['en', 0],
    ['ja', 0],
  ])('weeks in %s start on day %d', (lang, day) => expect(weekStart(lang)).toBe(day));
});

describe('learner profile section', () => {
  it('adds typed topics as chips, stores the record and says "Saved" for a moment', async () => {
    install();
    render(<ProfileSection />);
    const input = await screen.findByTestId('settings-profile-topics');
    expect(screen.getByTestId('settings-profile-level-en')).toBeTruthy();
    expect(screen.getByTestId('settings-profile-level-it').textContent).toContain('Italian');
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.change(input, { target: { value: 'travel, Music, travel' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(stored().topics).toEqual(['travel', 'Music']));
    expect(screen.getByTestId('settings-profile-chips').textContent).toBe('travelMusic');
    expect((await screen.findByTestId('settings-profile-saved')).textContent).toBe('Saved');
    act(() => vi.advanceTimersByTime(SAVED_MS + 10));
    expect(screen.queryByTestId('settings-profile-saved')).toBeNull();
    fireEvent.change(input, { target: { value: 'music' } });
    fireEvent.keyDown(input, { key: ',' });
    expect(screen.getByTestId('settings-profile-chips').textContent).toBe('travelMusic');
  });

  it('a failed save restores the record and says why', async () => {
    settings.set('learner_profile', JSON.stringify({ topics: ['travel'] }));
    install({ setting_set: () => { throw 'database is locked'; } });
    const original = appStore.getState().notify;
    const notify = vi.fn();
    appStore.setState({ notify });
    onTestFinished(() => appStore.setState({ notify: original }));
    render(<ProfileSection />);
    const input = await screen.findByTestId('settings-profile-topics');
    fireEvent.change(input, { target: { value: 'Music' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(notify).toHaveBeenCalledWith("Couldn't save — your change was undone: database is locked", 'error'));
    expect(screen.getByTestId('settings-profile-chips').textContent).toBe('travel');
  });
});

describe('re-assessment', () => {
  const reply = (answer: string) => () => ({ answer });
  it('asks the active model with the learner\'s signals and keeps its estimate in the history', async () => {
    settings.set('learner_profile', JSON.stringify({ level: 'B1' }));
    settings.set('learner_level_history', JSON.stringify(Array.from({ length: 10 }, (_, i) => ({ date: `2026-01-${i + 10}`, level: 'B1', rationale: '' }))));
    let sent: Record<string, unknown> = {};
    install({
      provider_status: () => ({ active_provider: 'openai' }),
      sentence_srs_count: () => [3, 12],
      learner_axes_summary: () => ({ listening: { score: 61.6, trend: -2.2, attempts: 9, weak_items: [{ label: 'the', count: 4 }] }, pronunciation: null, prosody: null, production: null }),
      learner_signals_summary: () => ({ vocab: { total: 40, mature: 5, due_now: 2 }, diversity: { mtld: 61.2, trend: 3.4 } }),
      llm_chat: (args) => {
        sent = args;
        return reply('Sure! {"level":"B2+","rationale":"Confident listener."} Hope this helps')();
      },
    });
    render(<ProfileSection />);
    fireEvent.click(await screen.findByTestId('settings-profile-reassess'));
    expect((await screen.findByTestId('settings-profile-assessment')).textContent).toBe('Estimated level: B2+');
    const user = (sent.messages as { content: string }[])[1].content;
    expect(user).toBe(
      [
        'Self-reported level: B1',
        'Sentence SRS cards (due, total): (3, 12)',
        'Learner skill axes (recent):',
        '- Listening (dictation): 62/100 (-2, 9 attempts). Often misses: the',
        'Learner knowledge:',
        '- Vocabulary (SRS): 40 cards, 5 mature, 2 due today',
        '- Spoken vocabulary diversity (MTLD): 61 (+3)',
      ].join('\n'),
    );
    expect(sent).toMatchObject({ maxTokens: 200, temperature: 0.2 });
    const history = JSON.parse(settings.get('learner_level_history')!);
    expect(history).toHaveLength(10);
    expect(history.at(-1)).toMatchObject({ level: 'B2+', rationale: 'Confident listener.' });
    expect(settings.get('level_last_assessed')).toBe(history.at(-1).date);
    expect(screen.getByTestId('settings-profile-agreement').textContent).toBe('You said B1, the AI hears B2+');
    expect(screen.getByTestId('settings-profile-history').querySelector('li')!.textContent).toMatch(/: B2\+ — Confident listener\.$/);
    expect(screen.getByTestId('settings-profile-level-en').querySelector('.ai-estimate')!.textContent).toBe('B2');
  });

  it.each([
    ['B2', 'B2+', 'You and the AI agree'],
    ['B2', 'B2', 'You and the AI agree'],
    ['B1', 'B2', 'You said B1, the AI hears B2'],
    ['C1', undefined, 'Set by you'],
    [undefined, 'A2+', 'AI estimate A2+'],
    [undefined, undefined, 'Not set — pick your level'],
  ])('self %s, AI %s: %s', async (self, ai, text) => {
    const { key, vars } = levelAgreement(self, ai);
    const { t } = await import('../i18n/t');
    expect(t('en', key, vars)).toBe(text);
  });

  it.each([
    ['an answer without a level it accepts', { provider_status: () => ({ active_provider: 'openai' }), llm_chat: reply('{"level":"D9"}') }],
    ['a failing model', { provider_status: () => ({ active_provider: 'openai' }), llm_chat: () => { throw 'HTTP 500'; } }],
    ['a local provider without a model', { provider_status: () => ({ active_provider: 'local' }), llm_check_status: () => ({ server_running: false, model_path: null }) }],
  ])('%s reports the failure and stores nothing', async (_, extra) => {
    install(extra as Record<string, Handler>);
    render(<ProfileSection />);
    fireEvent.click(await screen.findByTestId('settings-profile-reassess'));
    expect((await screen.findByTestId('settings-profile-assessment')).textContent).toBe('Re-assessment failed (LLM unavailable?)');
    expect(settings.has('learner_level_history')).toBe(false);
  });
});

describe('skills', () => {
  it.each([
    [3.4, 'Up 3 recently'],
    [-2.6, 'Down 3 recently'],
    [0.3, null],
    [null, null],
  ])('trend %s reads %s', async (trend, text) => {
    const { trendText } = await import('./Skills');
    const { t } = await import('../i18n/t');
    const r = trendText(trend);
    expect(r ? t('en', r.key, { n: r.n }) : null).toBe(text);
  });

  it('shows only measured axes; a tile lists its recurring issues', async () => {
    install({
      learner_axes_summary: () => ({
        listening: { score: 71.6, trend: 4.2, attempts: 12, weak_items: [] },
        pronunciation: null,
        prosody: { score: null, trend: null, attempts: 0, weak_items: [] },
        production: { score: null, trend: null, attempts: 3, weak_items: [{ label: 'articles', count: 4 }] },
      }),
    });
    render(<ProfileSection />);
    const listening = await screen.findByTestId('settings-skill-listening');
    expect(listening.textContent).toBe('Listening72Up 4 recently12 attempts');
    expect(screen.queryByTestId('settings-skill-pronunciation')).toBeNull();
    expect(screen.queryByTestId('settings-skill-prosody')).toBeNull();
    fireEvent.click(screen.getByTestId('settings-skill-production'));
    expect(screen.getByTestId('settings-skill-issues').textContent).toBe('articles ×4');
    fireEvent.click(listening);
    expect(screen.getByTestId('settings-skill-issues').textContent).toBe('No recurring issues yet.');
  });
});

describe('the profile\'s focus areas and memory', () => {
  it('shows the flagged weaknesses with their counts', async () => {
    install({ agent_weakpoints_global: () => [{ category: 'articles', total: 5, sessions: 2 }, { category: 'once', total: 1, sessions: 1 }] });
    render(<ProfileSection />);
    const rows = await screen.findAllByTestId('settings-focus-row');
    expect(rows.map((r) => r.textContent)).toEqual(['articles5× · 2 sessions']);
  });

  it('removes two facts at once, offers undo for 5 s, and undo puts them back in place', async () => {
    settings.set('learner_memory', JSON.stringify(['a', 'b', 'c'].map((text) => ({ text, addedAt: '2026-01-01' }))));
    install({ agent_weakpoints_global: () => [] });
    render(<ProfileSection />);
    expect((await screen.findByTestId('settings-memory-count')).textContent).toBe('3 of 30');
    fireEvent.click(screen.getByTestId('settings-memory-toggle'));
    fireEvent.click(screen.getByTestId('settings-memory-edit'));
    fireEvent.click(screen.getByTestId('settings-memory-pick-0'));
    fireEvent.click(screen.getByTestId('settings-memory-pick-2'));
    fireEvent.click(screen.getByTestId('settings-memory-delete'));
    expect(screen.getByTestId('settings-memory-undo').textContent).toContain('2 facts removed');
    await waitFor(() => expect(JSON.parse(settings.get('learner_memory')!).map((f: { text: string }) => f.text)).toEqual(['b']));
    fireEvent.click(screen.getByTestId('settings-memory-undo-button'));
    await waitFor(() => expect(JSON.parse(settings.get('learner_memory')!).map((f: { text: string }) => f.text)).toEqual(['a', 'b', 'c']));
    expect(screen.getByTestId('settings-memory-count').textContent).toBe('3 of 30');
  });

  it('lets the undo offer go after 5 s', async () => {
    settings.set('learner_memory', JSON.stringify([{ text: 'a', addedAt: '2026-01-01' }]));
    install({ agent_weakpoints_global: () => [] });
    render(<ProfileSection />);
    fireEvent.click(await screen.findByTestId('settings-memory-toggle'));
    vi.useFakeTimers();
    fireEvent.click(screen.getByTestId('settings-memory-edit'));
    fireEvent.click(screen.getByTestId('settings-memory-forget'));
    expect(screen.getByTestId('settings-memory-undo').textContent).toContain('Fact removed');
    act(() => void vi.advanceTimersByTime(4999));
    expect(screen.queryByTestId('settings-memory-undo')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByTestId('settings-memory-undo')).toBeNull();
  });
});
