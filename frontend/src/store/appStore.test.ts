import { describe, expect, it, vi } from 'vitest';
import { createAppStore, extendCelebrationQueue, initialNavExpanded, mergeCandidates } from './appStore';
import { normaliseSubAppearance, DEFAULT_SUB_APPEARANCE } from './subAppearance';
import { deferred, fakeInvoke, memoryStorage } from '../test/fakes';
import { badgeRecord, candidateRecord, cueLine, entityRecord, progressionRecord, rewardRecord, streakRecord } from '../test/records';
import type { Cue, Occurrence, Progression, Reward, Streak } from './types';

const make = (handlers: Parameters<typeof fakeInvoke>[0] = {}, stored: Record<string, string> = {}, now = () => Date.parse('2025-03-10T12:00:00')) => {
  const invoke = fakeInvoke(handlers);
  const storage = memoryStorage(stored);
  const log = vi.fn();
  const store = createAppStore({ invoke, storage, now, log });
  return { store, invoke, storage, log, s: () => store.getState() };
};

const cue = (id: number, start: number, end: number, extra: Partial<Cue> = {}): Cue => cueLine(id, start, end, `cue ${id}`, extra);

describe('preferences read from local storage', () => {
  it('falls back for unknown language and theme values', () => {
    const { s } = make({}, { 'app-lang': 'fr', 'app-theme': 'sepia', 'app-auto-update': 'no' });
    expect(s().uiLang).toBe('en');
    expect(s().theme).toBe('system');
    expect(s().autoUpdate).toBe(true);
    expect(make({}, { 'app-lang': 'it', 'app-auto-update': 'false' }).s()).toMatchObject({ uiLang: 'it', autoUpdate: false });
  });

  it.each([
    [{}, false],
    [{ 'app-theme': 'dark' }, true],
    [{ 'app-onboarding-seen-v1': '1' }, true],
    [{ 'app-lang': 'ko', 'app-nav-expanded': '0' }, false],
    [{ 'app-nav-expanded': '1' }, true],
  ])('navigation expanded for %j: %s', (stored, want) => {
    expect(initialNavExpanded(memoryStorage(stored as Record<string, string>))).toBe(want);
  });

  it('starts expanded when storage cannot be read', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem() {}, removeItem() {} };
    expect(initialNavExpanded(broken)).toBe(true);
  });
});

describe('subtitle appearance', () => {
  it.each([
    [{ fontSize: 'big' }, { fontSize: 14 }],
    [{ fontSize: 100, bottomPct: -3, bgAlpha: 2 }, { fontSize: 40, bottomPct: 0, bgAlpha: 1 }],
    [{ fontSize: null, bgAlpha: NaN }, { fontSize: 14, bgAlpha: 0 }],
    [{ fontFamily: 'comic', showSecondary: 'yes' }, { fontFamily: 'system', showSecondary: true }],
    [{ fontFamily: 'mono', showSecondary: false }, { fontFamily: 'mono', showSecondary: false }],
    [{}, {}],
  ])('%j reads as the defaults with %j', (raw, want) => {
    expect(normaliseSubAppearance(raw)).toEqual({ ...DEFAULT_SUB_APPEARANCE, ...want });
  });

  it('gives all defaults for an unreadable record and stores the whole record on change', () => {
    const { s, storage } = make({}, { 'sub-appearance': '{not json' });
    expect(s().subFontSize).toBe(17);
    s().setSubBgAlpha(0.3);
    expect(JSON.parse(storage.getItem('sub-appearance')!)).toEqual({ ...DEFAULT_SUB_APPEARANCE, bgAlpha: 0.3 });
  });
});

describe('loops and seeking', () => {
  const cues = [cue(1, 0, 2), cue(2, 3, 5), cue(3, 6, 8)];

  it('moves the cue loop to the cue at a manual seek, or ends repeat mode in a gap', () => {
    const { s } = make();
    s().setSubtitles(cues);
    s().setActiveSubtitleId(1);
    s().toggleRepeatMode();
    expect(s().loopSubtitleId).toBe(1);
    s().notifyManualSeek(1.5);
    expect(s().loopSubtitleId).toBe(1);
    s().notifyManualSeek(4);
    expect(s()).toMatchObject({ loopSubtitleId: 2, repeatMode: true, currentTime: 4, manualSeekSeq: 2 });
    s().notifyManualSeek(5.5);
    expect(s()).toMatchObject({ loopSubtitleId: null, repeatMode: false });
  });

  it('clears an A-B range that a seek leaves', () => {
    const { s } = make();
    s().markLoopIn(2);
    expect(s().markLoopOut(1)).toBe(false);
    expect(s().markLoopOut(4)).toBe(true);
    expect(s().loopRange).toEqual({ start: 2, end: 4 });
    s().markLoopIn(3); // an in-point inside the range moves its start
    expect(s().loopRange).toEqual({ start: 3, end: 4 });
    s().notifyManualSeek(3.5);
    expect(s().loopRange).not.toBeNull();
    s().notifyManualSeek(9);
    expect(s().loopRange).toBeNull();
  });

  it('drops loops, the active cue and hidden ids of cues that vanish', () => {
    const { s } = make();
    s().setSubtitles(cues);
    s().setActiveSubtitleId(2);
    s().toggleRepeatMode();
    s().toggleHiddenSubtitles([2, 3]);
    s().setSubtitles([cues[0], cues[2]]);
    expect(s()).toMatchObject({ activeSubtitleId: null, loopSubtitleId: null, repeatMode: false });
    expect([...s().hiddenSubtitles]).toEqual([3]);
  });

  it('shows a selection when all of it is hidden, otherwise hides it all', () => {
    const { s } = make();
    s().toggleHiddenSubtitles([1]);
    s().toggleHiddenSubtitles([1, 2]);
    expect([...s().hiddenSubtitles].sort()).toEqual([1, 2]);
    s().toggleHiddenSubtitles([1, 2]);
    expect(s().hiddenSubtitles.size).toBe(0);
  });

  it('climbs the speed ladder and leaves it past the last rate', () => {
    const { s } = make();
    expect(s().advanceSpeedLadderStep()).toBeNull();
    s().toggleSpeedLadderMode();
    expect([s().advanceSpeedLadderStep(), s().advanceSpeedLadderStep(), s().advanceSpeedLadderStep()]).toEqual([0.85, 1, null]);
    expect(s()).toMatchObject({ speedLadderMode: false, speedLadderStep: 0 });
  });

  it('re-sorts after a content edit and links the speaker only to a known entity', () => {
    const { s } = make();
    s().setEntities([entityRecord({ id: 'e7', name: 'Ann' })]);
    s().setSubtitles([cue(1, 0, 1, { entity_id: 'e9', speaker: 'Old' }), cue(2, 2, 3)]);
    s().updateSubtitleContent(1, 'moved', 4, 5, 'Stranger');
    expect(s().subtitles.map((c) => c.id)).toEqual([2, 1]);
    expect(s().subtitles[1]).toMatchObject({ text: 'moved', speaker: 'Stranger', entity_id: 'e9', is_edited: true });
    s().updateSubtitleContent(1, 'moved', 4, 5, 'Ann');
    expect(s().subtitles[1].entity_id).toBe('e7');
    s().removeEntity('e7');
    expect(s().subtitles[1]).toMatchObject({ entity_id: null, speaker: null });
  });
});

describe('navigation for the first items', () => {
  it('expands once while the page lives, and never over the learner’s own choice', () => {
    const fresh = make();
    fresh.s().expandNavForItems();
    expect(fresh.s().navExpanded).toBe(true);
    fresh.s().setNavExpanded(false);
    fresh.s().expandNavForItems();
    expect(fresh.s().navExpanded).toBe(false);
    const chosen = make({}, { 'app-nav-expanded': '0' });
    chosen.s().expandNavForItems();
    expect(chosen.s()).toMatchObject({ navExpanded: false, navExpandedForItems: true });
  });
});

describe('undo history', () => {
  it('keeps the history for the media it belongs to and empties it for another', () => {
    const { s } = make();
    s().holdHistoryFor(5);
    s().pushUndo('edit');
    s().holdHistoryFor(5);
    expect(s().undoStack).toEqual(['edit']);
    s().pushRedo('undone');
    s().holdHistoryFor(6);
    expect(s()).toMatchObject({ undoStack: [], redoStack: [], historyVideo: 6 });
    s().pushUndo('other edit');
    s().holdHistoryFor(null);
    expect(s().undoStack).toEqual([]);
  });
});

describe('practice modes', () => {
  it('keeps the two pronunciation modes exclusive and picks the test tab', () => {
    const { s } = make();
    s().openTestPopup(1);
    expect(s().testPopupOpen).toBe(false);
    s().setPronunciationMode(true);
    s().setPronunciationMockMode(true);
    expect(s()).toMatchObject({ pronunciationMode: false, pronunciationMockMode: true });
    s().toggleDictationMode();
    s().openTestPopup(1, 'shadowing'); // neither the asked nor the last tab is available: the first is
    expect(s()).toMatchObject({ testPopupOpen: true, testPopupActiveTab: 'mock', testPopupSubtitleId: 1 });
    s().openTestPopup(1, 'dictation');
    expect(s().testPopupActiveTab).toBe('dictation');
    s().toggleDictationMode();
    expect(s()).toMatchObject({ testPopupOpen: true, testPopupActiveTab: 'mock' });
    s().setPronunciationMockMode(false);
    s().toggleDictationMode();
    s().setTestPopupActiveTab('dictation');
    s().toggleDictationMode();
    expect(s().testPopupOpen).toBe(false);
  });
});

describe('streak', () => {
  const streak = (n: number, met: boolean): Streak => streakRecord({ streakDays: n, goalMetToday: met });

  it('takes the goal to a whole number within 1..999', async () => {
    const { s, invoke } = make({ streak_set_goal: (a) => ({ streakDays: 1, goal: a.goal }) });
    await s().setDailyGoal(1200.4);
    await s().setDailyGoal(0.2);
    await s().setDailyGoal(20.5);
    expect(invoke.called('streak_set_goal').map((c) => c.args.goal)).toEqual([999, 1, 21]);
  });

  it('keeps only the newest goal answer and shows a failure as a notice', async () => {
    const first = deferred<Streak>();
    const answers = [first.promise, Promise.resolve(streakRecord({ streakDays: 2 }))];
    const { s } = make({ streak_set_goal: () => answers.shift() });
    const a = s().setDailyGoal(5);
    await s().setDailyGoal(6);
    first.resolve(streakRecord({ streakDays: 1 }));
    await a;
    expect(s().streak?.streakDays).toBe(2);
    const failing = make({ streak_set_goal: () => { throw 'db locked'; } });
    await failing.s().setDailyGoal(3);
    expect(failing.s().notification).toMatchObject({ message: 'db locked', kind: 'error' });
  });

  it('drops a stale refresh and announces a goal reached today', async () => {
    const slow = deferred<Streak>();
    const answers: Promise<Streak>[] = [Promise.resolve(streak(3, false)), slow.promise, Promise.resolve(streak(4, true))];
    const { s } = make({ streak_status: () => answers.shift() });
    await s().refreshStreak();
    const stale = s().refreshStreak();
    await s().refreshStreak();
    slow.resolve(streak(1, false));
    await stale;
    expect(s().streak?.streakDays).toBe(4);
    expect(s().notification).toMatchObject({ message: 'Daily goal reached! 🔥 4-day streak', kind: 'success' });
  });

  it('reports whether a watch accrual reached the back end', async () => {
    const ok = make({ watch_accrue: () => streak(1, false) });
    expect(await ok.s().accrueWatch(3, 1000)).toBe(true);
    expect(ok.invoke.called('watch_accrue')[0].args).toEqual({ videoId: 3, activeMs: 1000 });
    const bad = make();
    expect(await bad.s().accrueWatch(3, 1000)).toBe(false);
    expect(bad.log).toHaveBeenCalledWith('watch_accrue failed:', expect.anything());
  });
});

describe('progression', () => {
  const prog = (over: Parameters<typeof progressionRecord>[0] = {}): Progression => progressionRecord({ level: 1, ...over });

  it('queues one intro for all pending badges, else one item per new badge, and a level-up', () => {
    const badges = [
      badgeRecord({ id: 'streak_7', earned: true }),
      badgeRecord({ id: 'watch_1h', earned: true }),
      badgeRecord({ id: 'pron_10' }),
      badgeRecord({ id: 'reviews_100', earned: true, celebratedAt: 5 }),
    ];
    const intro = extendCelebrationQueue([], null, prog({ badges, introPending: true }));
    expect(intro).toEqual([{ kind: 'intro', ids: ['streak_7', 'watch_1h'] }]);
    expect(extendCelebrationQueue(intro, null, prog({ badges, introPending: true }))).toEqual(intro);
    const each = extendCelebrationQueue([{ kind: 'badge', id: 'streak_7' }], prog({ level: 2 }), prog({ badges, level: 3 }));
    expect(each).toEqual([
      { kind: 'badge', id: 'streak_7' },
      { kind: 'badge', id: 'watch_1h' },
      { kind: 'level', level: 3 },
    ]);
  });

  it('announces only rewards newer than the first progression seen, for today', async () => {
    const reward = (id: number, kind: string, day: string, extra: Partial<Reward> = {}) => rewardRecord({ id, kind, day, xpDelta: 30, ...extra });
    const answers = [
      prog({ rewards: { recent: [reward(1, 'challenge', '2025-03-10')] } }),
      prog({
        rewards: {
          recent: [
            reward(1, 'challenge', '2025-03-10'),
            reward(2, 'lucky', '2025-03-10', { meta: '{"mult":3}' }),
            reward(3, 'challenge', '2025-03-09'),
            reward(4, 'pr', '2025-03-10', { refKey: 'best_shadow_score', meta: '{"value":91}' }),
          ],
        },
      }),
    ];
    const { s, store } = make({ progression_status: () => answers.shift() });
    const seen: string[] = [];
    store.subscribe((n, p) => n.notification !== p.notification && n.notification && seen.push(n.notification.message));
    await s().refreshProgression();
    expect(seen).toEqual([]);
    await s().refreshProgression();
    expect(seen).toEqual(['🍀 Lucky! +30 XP (3×)', '🏆 New personal best score: 91']);
  });

  it('queues today’s daily completion once and announces each freeze day once', async () => {
    const settings: Record<string, string | null> = { daily_complete_celebrated: '2025-03-09', freeze_saves_announced: '["2025-03-01"]' };
    const recent = [
      rewardRecord({ id: 1, kind: 'daily_complete', day: '2025-03-10', xpDelta: 50, meta: '{"freeze":"granted"}' }),
      rewardRecord({ id: 2, kind: 'freeze_consume', day: '2025-03-01' }),
      rewardRecord({ id: 3, kind: 'freeze_consume', day: '2025-03-08' }),
    ];
    const { s, invoke } = make({
      progression_status: () => prog({ rewards: { recent } }),
      setting_get: (a) => settings[a.key as string] ?? null,
      setting_set: (a) => void (settings[a.key as string] = a.value as string),
    });
    await s().refreshProgression();
    await s().refreshProgression();
    expect(s().celebrationQueue).toEqual([{ kind: 'daily_complete', day: '2025-03-10', xp: 50, freeze: 'granted' }]);
    expect(JSON.parse(settings.freeze_saves_announced!)).toEqual(['2025-03-01', '2025-03-08']);
    expect(invoke.called('setting_set')).toHaveLength(1);
    expect(s().notification?.message).toBe('❄ Streak saved — Mar 8 was covered by a freeze');
  });
});

describe('providers', () => {
  it('reads an unknown provider as local and resets on failure', async () => {
    const answers: unknown[] = [
      { active_provider: 'mystery', active_model: 'm', key_status: { openai: true } },
      { active_provider: 'gemini', active_model: 'g1', key_status: { gemini: true } },
    ];
    const { s, invoke } = make({ provider_status: () => answers.shift() ?? (() => { throw 'down'; })() });
    await s().loadProviderStatus();
    expect(s()).toMatchObject({ activeProvider: 'local', keyStatus: { openai: true, gemini: false } });
    await s().loadProviderStatus();
    expect(s()).toMatchObject({ activeProvider: 'gemini', activeModel: 'g1' });
    await s().loadProviderStatus();
    expect(s()).toMatchObject({ activeProvider: 'local', activeModel: null, keyStatus: { gemini: false } });
    expect(invoke.called('provider_status')).toHaveLength(3);
  });

  it('switches the local model before making local the active provider', async () => {
    const { s, invoke } = make({ llm_switch_model: () => null, provider_set_active: () => null });
    await s().setActiveProvider('local', '/models/a.gguf');
    await s().setActiveProvider('openai', 'gpt-x');
    expect(invoke.calls.map((c) => [c.name, c.args])).toEqual([
      ['llm_switch_model', { modelPath: '/models/a.gguf' }],
      ['provider_set_active', { provider: 'local', modelId: null }],
      ['provider_set_active', { provider: 'openai', modelId: 'gpt-x' }],
    ]);
  });
});

describe('notices and sign-in state', () => {
  it('numbers notices for the page life and maps a session to the sign-in status', () => {
    const { s } = make();
    s().notify('a');
    s().notify('b', 'info');
    expect(s().notification).toEqual({ id: 2, message: 'b', kind: 'info' });
    s().setAuth({ access_token: 't', refresh_token: 'r', user: { id: 'u1' } });
    expect(s()).toMatchObject({ authStatus: 'authenticated', authUser: { id: 'u1' } });
    s().setAuth(null);
    expect(s()).toMatchObject({ authStatus: 'anonymous', authUser: null, authSession: null });
  });
});

describe('vocabulary candidates', () => {
  it('merges by key and skips occurrences already held', () => {
    const at = (subtitleId: number, start: number): Occurrence => ({ subtitleId, start, end: start + 3, surface: 'run', cueText: 'run' });
    const merged = mergeCandidates(
      [candidateRecord({ key: 'run', occurrences: [at(1, 0)] })],
      [candidateRecord({ key: 'run', occurrences: [at(1, 0), at(1, 4), at(2, 0)] }), candidateRecord({ key: 'walk', occurrences: [at(3, 1)] })],
    );
    expect(merged.map((c) => [c.key, c.occurrences.length])).toEqual([
      ['run', 3],
      ['walk', 1],
    ]);
  });
});
