// The front end's one shared store. Slices are plain objects merged into one state; every action
// replaces fields by a shallow merge. The store is made by `createAppStore` with its outside
// world (commands, storage, clock) passed in, so tests run it against fakes.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { isUiLang, type UiLang } from '../i18n/languages';
import { t } from '../i18n/t';
import { cueAt } from './cues';
import { saveResumePosition } from './mediaPrefs';
import { isPlainObject, localDay, type KeyValueStorage } from './storage';
import { PROVIDERS, type ProviderName } from './providers';
import {
  DEFAULT_SUB_APPEARANCE,
  readSubAppearance,
  type SubAppearance,
} from './subAppearance';
import type {
  AuthSession,
  AuthUser,
  CelebrationItem,
  Cue,
  Entity,
  ExtractCandidate,
  MediaItem,
  Notice,
  NoticeKind,
  PendingImport,
  Progression,
  Reward,
  Speaker,
  Streak,
} from './types';

export type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export interface StoreDeps {
  invoke: Invoke;
  storage: KeyValueStorage;
  now?: () => number;
  log?: (...args: unknown[]) => void;
}

export type Theme = 'light' | 'dark' | 'system';
export type LibView = 'player' | 'chat' | 'card-study' | 'notes' | 'speaker' | 'dashboard' | 'schedules';
export type TestTab = 'shadowing' | 'mock' | 'dictation';
export type AuthStatus = 'loading' | 'anonymous' | 'authenticated';

export const SPEED_LADDER = [0.7, 0.85, 1] as const;

export interface AppState {
  // application
  theme: Theme;
  uiLang: UiLang;
  autoUpdate: boolean;
  currentView: string;
  libView: LibView;
  navExpanded: boolean;
  pendingOpenedFiles: string[];
  openFileRequest: number;
  openFileConsumed: number;
  isFullscreen: boolean;
  agentFeedback: unknown;
  settingsOpen: boolean;
  settingsSectionRequest: string | null;
  setTheme(theme: Theme): void;
  setUiLang(lang: UiLang): void;
  setAutoUpdate(on: boolean): void;
  setCurrentView(view: string): void;
  setLibView(view: LibView): void;
  setNavExpanded(on: boolean): void;
  setPendingOpenedFiles(paths: string[]): void;
  clearPendingOpenedFiles(): void;
  requestOpenFile(): void;
  consumeOpenFileRequest(): void;
  setIsFullscreen(on: boolean): void;
  openAgentFeedback(payload: unknown): void;
  closeAgentFeedback(): void;
  openSettings(section?: string): void;
  clearSettingsSectionRequest(): void;
  closeSettings(): void;

  // media
  selectedMedia: MediaItem | null;
  currentTime: number;
  duration: number;
  isPlaying: boolean;
  videoId: number | null;
  videoPath: string | null;
  videoEl: HTMLMediaElement | null;
  pendingSeekSecs: number | null;
  pendingSubtitleTab: string | null;
  pendingNoteId: number | null;
  segmentReplayActive: boolean;
  manualSeekSeq: number;
  activatedPaths: Record<string, string>;
  setSelectedMedia(m: MediaItem | null): void;
  setCurrentTime(t: number): void;
  setDuration(d: number): void;
  setIsPlaying(on: boolean): void;
  setVideoId(id: number | null): void;
  setVideoPath(p: string | null): void;
  setVideoEl(el: HTMLMediaElement | null): void;
  setPendingSeekSecs(s: number | null): void;
  setPendingSubtitleTab(tab: string | null): void;
  setPendingNoteId(id: number | null): void;
  setSegmentReplayActive(on: boolean): void;
  setActivatedPath(path: string, active: string | null): void;
  removeMediaState(path: string): void;
  closeMedia(): void;
  closeMediaIfDeleted(ids: number[]): void;
  notifyManualSeek(time: number): void;

  // subtitles
  subtitles: Cue[];
  activeSubtitleId: number | null;
  detailSubtitleId: number | null;
  subtitleVisible: boolean;
  prosodyViewMode: string;
  prosodyWordsVersion: number;
  subtitleBlurred: boolean;
  hiddenSubtitles: Set<number>;
  setSubtitles(list: Cue[]): void;
  toggleHiddenSubtitles(ids: number[]): void;
  addSubtitleToStore(cue: Cue): void;
  removeSubtitleFromStore(id: number): void;
  removeSubtitlesFromStore(ids: number[]): void;
  updateSubtitleNote(id: number, note: string | null): void;
  updateSubtitleMarker(id: number, color: string | null): void;
  updateSubtitleHighlights(id: number, highlights: string | null): void;
  updateSubtitleContent(id: number, text: string, start: number, end: number, speaker: string | null): void;
  updateSubtitleTiming(id: number, start: number, end: number): void;
  setSubtitleEntity(id: number, entityId: number | null): void;
  toggleSubtitleVisible(): void;
  toggleSubtitleBlurred(): void;
  setProsodyViewMode(mode: string): void;
  bumpProsodyWordsVersion(): void;
  setActiveSubtitleId(id: number | null): void;
  setDetailSubtitleId(id: number | null): void;

  // loops and drills
  loopSubtitleId: number | null;
  loopRange: { start: number; end: number } | null;
  loopInPending: number | null;
  repeatMode: boolean;
  autoPauseMode: boolean;
  speedLadderMode: boolean;
  speedLadderStep: number;
  markLoopIn(t: number): void;
  markLoopOut(t: number): boolean;
  clearLoopRange(): void;
  toggleRepeatMode(): void;
  toggleAutoPauseMode(): void;
  setAutoPauseMode(on: boolean): void;
  toggleSpeedLadderMode(): void;
  advanceSpeedLadderStep(): number | null;
  resetMediaSessionState(): void;

  // practice
  pronunciationMode: boolean;
  pronunciationMockMode: boolean;
  pronunciationScores: Record<number, number>;
  pronunciationInFlightSubId: number | null;
  pronunciationAttemptsVersion: number;
  dictationMode: boolean;
  dictationAttemptsVersion: number;
  testPopupOpen: boolean;
  testPopupSubtitleId: number | null;
  testPopupActiveTab: TestTab;
  setPronunciationMode(on: boolean): void;
  setPronunciationMockMode(on: boolean): void;
  toggleDictationMode(): void;
  openTestPopup(cueId: number, tab?: TestTab): void;
  closeTestPopup(): void;
  setTestPopupActiveTab(tab: TestTab): void;
  setTestPopupSubtitleId(id: number | null): void;
  setPronunciationScores(scores: Record<number, number>): void;
  setPronunciationInFlightSubId(id: number | null): void;
  bumpPronunciationAttemptsVersion(): void;
  bumpDictationAttemptsVersion(): void;

  // waveform
  waveformData: Float32Array;
  waveformAudioMs: number;
  waveformLoading: boolean;
  waveformError: string | null;
  waveformSamplesPerPeak: number;
  waveformMinSamplesPerPeak: number;
  audioOutputLatency: number;
  waveformPanelOpen: boolean;
  waveformViewMode: string;
  waveformPanelHeight: number;
  waveformProMode: boolean;
  setWaveformData(data: Float32Array): void;
  setWaveformError(error: string | null): void;
  setWaveformFields(fields: Partial<Pick<AppState,
    'waveformAudioMs' | 'waveformSamplesPerPeak' | 'waveformMinSamplesPerPeak' | 'audioOutputLatency' |
    'waveformPanelOpen' | 'waveformViewMode' | 'waveformPanelHeight' | 'waveformProMode'>>): void;

  // subtitle generation
  whisperStage: string | null;
  whisperSource: string | null;
  whisperOptions: unknown[];
  whisperLines: string[];
  whisperSegments: unknown[] | null;
  whisperError: string | null;
  whisperDismissed: boolean;
  startWhisperRun(source: string): void;
  setWhisperStage(stage: string): void;
  setWhisperOptions(options?: unknown[]): void;
  addWhisperLine(line: string): void;
  finishWhisperRun(segments: unknown[]): void;
  failWhisperRun(error: string): void;
  dismissWhisperCard(): void;

  // speakers
  speakerDb: Speaker[];
  entities: Entity[];
  hiddenSpeakers: Set<number>;
  setSpeakerDb(list: Speaker[]): void;
  setEntities(list: Entity[]): void;
  addSpeaker(s: Speaker): void;
  updateSpeakerInStore(s: Speaker): void;
  removeSpeaker(id: number): void;
  updateEntityInStore(e: Entity): void;
  addEntity(e: Entity): void;
  removeEntity(id: number): void;
  toggleHidden(id: number): void;

  // undo
  undoStack: unknown[];
  redoStack: unknown[];
  pushUndo(entry: unknown): void;
  pushRedo(entry: unknown): void;
  pushUndoKeepRedo(entry: unknown): void;
  popUndo(): unknown | undefined;
  popRedo(): unknown | undefined;
  clearUndoRedo(): void;

  // notice
  notification: Notice | null;
  notify(message: string, kind?: NoticeKind): void;
  dismissNotification(): void;

  // pending import
  pendingImport: PendingImport | null;
  setPendingImport(p: PendingImport): void;
  clearPendingImport(): void;

  // sign-in
  authStatus: AuthStatus;
  authUser: AuthUser | null;
  authSession: AuthSession | null;
  setAuth(session: AuthSession | null): void;

  // providers
  activeProvider: ProviderName;
  activeModel: string | null;
  keyStatus: Record<Exclude<ProviderName, 'local'>, boolean>;
  providerModels: Record<string, unknown[]>;
  loadingModels: boolean;
  loadProviderStatus(): Promise<void>;
  loadProviderModels(provider: ProviderName): Promise<void>;
  setActiveProvider(provider: ProviderName, model: string | null): Promise<void>;
  setProviderKey(provider: ProviderName, key: string): Promise<void>;
  clearProviderKey(provider: ProviderName): Promise<void>;

  // subtitle appearance
  subFontSize: number;
  subBottomPct: number;
  subBgAlpha: number;
  subFontFamily: SubAppearance['fontFamily'];
  subShowSecondary: boolean;
  setSubFontSize(v: number): void;
  setSubBottomPct(v: number): void;
  setSubBgAlpha(v: number): void;
  setSubFontFamily(v: SubAppearance['fontFamily']): void;
  setSubShowSecondary(v: boolean): void;
  resetSubtitleAppearance(): void;

  mediaSubAppearance: Partial<SubAppearance> | null;
  loadMediaSubAppearance(videoId: number): Promise<void>;
  saveMediaSubAppearance(videoId: number, appearance: Partial<SubAppearance> | null): Promise<void>;

  sections: unknown[];
  loadSections(videoId: number): Promise<void>;

  // streak and progression
  streak: Streak | null;
  refreshStreak(): Promise<void>;
  accrueWatch(videoId: number, activeMs: number): Promise<boolean>;
  setDailyGoal(goal: number): Promise<void>;
  progression: Progression | null;
  celebrationQueue: CelebrationItem[];
  refreshProgression(): Promise<void>;
  markCelebrated(ids: string[]): Promise<void>;
  dequeueCelebration(): void;
  markDailyCompleteCelebrated(day: string): Promise<void>;

  // instant shadowing
  instantShadowActive: boolean;
  instantShadowPhase: string;
  instantShadowResult: {
    id: number;
    accuracy: number;
    xpDelta: number;
    reference: string;
    transcript: string;
  } | null;
  setInstantShadowActive(on: boolean): void;
  toggleInstantShadow(): void;
  setInstantShadowPhase(phase: string): void;
  pushInstantShadowResult(accuracy: number, xpDelta: number, reference: string, transcript: string): void;
  clearInstantShadowResult(): void;

  // second-language translation job
  secondaryTranslating: boolean;
  secondaryTranslateVideoId: number | null;
  secondaryTranslateProgress: { done: number; total: number } | null;
  secondaryTranslateCancelRequested: boolean;
  startSecondaryTranslateRun(videoId: number, total: number): void;
  setSecondaryTranslateProgress(p: { done: number; total: number }): void;
  requestSecondaryTranslateCancel(): void;
  finishSecondaryTranslateRun(): void;

  // vocabulary extraction job
  vocabExtracting: boolean;
  vocabExtractProgress: { done: number; total: number } | null;
  vocabExtractSummary: unknown;
  vocabExtractCancelRequested: boolean;
  vocabExtractVideoId: number | null;
  vocabExtractExplainLang: string | null;
  vocabExtractCandidates: ExtractCandidate[];
  vocabExtractAdded: Record<string, number>;
  vocabExtractDropped: { invalid: number; unlocated: number; failedLines: number };
  vocabExtractOpen: boolean;
  setVocabExtractResults(videoId: number, explainLang: string | null,
    rows: { candidate: ExtractCandidate; cardId?: number | null }[]): void;
  startVocabExtractRun(total: number): void;
  setVocabExtractProgress(p: { done: number; total: number }): void;
  appendVocabExtract(batch: { candidates: ExtractCandidate[]; invalid: number; unlocated: number }): void;
  addVocabExtractFailedLines(n: number): void;
  markVocabExtractAdded(key: string, cardId: number): void;
  requestVocabExtractCancel(): void;
  finishVocabExtractRun(summary: unknown): void;
  setVocabExtractOpen(open: boolean): void;
}

// "app-nav-expanded" when set; otherwise a learner who has used the program before (any of
// these keys stored) starts expanded and a brand-new one collapsed.
export function initialNavExpanded(storage: KeyValueStorage): boolean {
  try {
    const v = storage.getItem('app-nav-expanded');
    if (v === '1') return true;
    if (v === '0') return false;
    return ['app-onboarding-seen-v1', 'app-theme', 'app-lang'].some((k) => storage.getItem(k) != null);
  } catch {
    return true;
  }
}

function readTheme(storage: KeyValueStorage): Theme {
  const v = storage.getItem('app-theme');
  return v === 'light' || v === 'dark' ? v : 'system';
}

function readUiLang(storage: KeyValueStorage): UiLang {
  const v = storage.getItem('app-lang');
  return isUiLang(v) ? v : 'en';
}

// Candidates are merged by key; a known key gains the occurrences it does not hold yet (same
// cue and start count as the same occurrence).
export function mergeCandidates(old: ExtractCandidate[], incoming: ExtractCandidate[]): ExtractCandidate[] {
  const out = old.map((c) => ({ ...c, occurrences: [...(c.occurrences ?? [])] }));
  const byKey = new Map(out.map((c) => [c.key, c]));
  for (const c of incoming) {
    const known = byKey.get(c.key);
    if (!known) {
      const fresh = { ...c, occurrences: [...(c.occurrences ?? [])] };
      out.push(fresh);
      byKey.set(c.key, fresh);
      continue;
    }
    for (const occ of c.occurrences ?? []) {
      if (!known.occurrences.some((o) => o.subtitleId === occ.subtitleId && o.start === occ.start)) {
        known.occurrences.push(occ);
      }
    }
  }
  return out;
}

function metaOf(meta: unknown): Record<string, unknown> {
  if (isPlainObject(meta)) return meta;
  if (typeof meta === 'string') {
    try {
      const v = JSON.parse(meta);
      return isPlainObject(v) ? v : {};
    } catch {
      return {};
    }
  }
  return {};
}

export function rewardNoticeText(lang: UiLang, r: Reward): string | null {
  const meta = metaOf(r.meta);
  switch (r.kind) {
    case 'lucky':
      return t(lang, 'reward_lucky', { xp: r.xpDelta, m: String(meta.mult ?? '') });
    case 'challenge':
      return t(lang, 'reward_challenge', { xp: r.xpDelta });
    case 'goal_jackpot':
      return t(lang, 'reward_goal_jackpot', { xp: r.xpDelta });
    case 'pr':
      return r.refKey === 'best_shadow_score'
        ? t(lang, 'reward_pr_shadow', { v: String(meta.value ?? '') })
        : t(lang, 'reward_pr_xp', { v: String(meta.value ?? '') });
    default:
      return null;
  }
}

// The items that a new progression adds to the celebration queue.
export function extendCelebrationQueue(
  queue: CelebrationItem[],
  previous: Progression | null,
  next: Progression,
): CelebrationItem[] {
  const out = [...queue];
  const pending = (next.badges ?? []).filter((b) => b.earned && !b.celebratedAt).map((b) => b.id);
  if (next.introPending) {
    if (pending.length > 0 && !out.some((i) => i.kind === 'intro')) out.push({ kind: 'intro', ids: pending });
  } else {
    for (const id of pending) {
      if (!out.some((i) => i.kind === 'badge' && i.id === id)) out.push({ kind: 'badge', id });
    }
  }
  if (previous && next.level > previous.level) out.push({ kind: 'level', level: next.level });
  return out;
}

const EMPTY_KEYS = { openai: false, anthropic: false, grok: false, gemini: false, openrouter: false };

export type AppStore = StoreApi<AppState>;

export function createAppStore(deps: StoreDeps): AppStore {
  const { invoke, storage } = deps;
  const now = deps.now ?? Date.now;
  const log = deps.log ?? ((...a: unknown[]) => console.warn(...a));
  let noticeId = 0;
  let shadowResultId = 0;
  let streakSeq = 0;
  let goalSeq = 0;
  let progressionSeq = 0;
  let newestRewardId: number | null = null;

  return createStore<AppState>()((set, get) => {
    const appearance = readSubAppearance(storage);

    const storeAppearance = (patch: Partial<SubAppearance>) => {
      const s = get();
      const rec: SubAppearance = {
        fontSize: s.subFontSize,
        bottomPct: s.subBottomPct,
        bgAlpha: s.subBgAlpha,
        fontFamily: s.subFontFamily,
        showSecondary: s.subShowSecondary,
        ...patch,
      };
      set({
        subFontSize: rec.fontSize,
        subBottomPct: rec.bottomPct,
        subBgAlpha: rec.bgAlpha,
        subFontFamily: rec.fontFamily,
        subShowSecondary: rec.showSecondary,
      });
      storage.setItem('sub-appearance', JSON.stringify(rec));
    };

    const cueLoopCleared = (s: AppState, removed: (id: number) => boolean) =>
      s.loopSubtitleId != null && removed(s.loopSubtitleId) ? { loopSubtitleId: null, repeatMode: false } : {};

    const withoutHidden = (hidden: Set<number>, keep: (id: number) => boolean) => {
      const next = new Set<number>();
      for (const id of hidden) if (keep(id)) next.add(id);
      return next;
    };

    const sortCues = (cues: Cue[]) => [...cues].sort((a, b) => a.start_time - b.start_time);
    const mapCue = (id: number, f: (c: Cue) => Cue, resort = false) => {
      const list = get().subtitles.map((c) => (c.id === id ? f(c) : c));
      set({ subtitles: resort ? sortCues(list) : list });
    };

    const applyStreak = (next: Streak) => {
      const prev = get().streak;
      set({ streak: next });
      if (prev && !prev.goalMetToday && next.goalMetToday) {
        get().notify(t(get().uiLang, 'streak_goal_reached', { n: next.streakDays }), 'success');
      }
    };

    const todayOf = () => localDay(new Date(now()));

    // Reward notices, the daily-complete celebration and the freeze announcements of a
    // progression that has just been stored.
    const afterProgression = async (p: Progression) => {
      const recent = p.rewards?.recent ?? [];
      const today = todayOf();
      const maxId = recent.reduce((m, r) => Math.max(m, r.id), -Infinity);
      if (newestRewardId == null) {
        newestRewardId = Number.isFinite(maxId) ? maxId : 0;
      } else {
        const seen = newestRewardId;
        for (const r of [...recent].sort((a, b) => a.id - b.id)) {
          if (r.id <= seen || r.day !== today) continue;
          const text = rewardNoticeText(get().uiLang, r);
          if (text) get().notify(text, 'reward');
        }
        if (Number.isFinite(maxId) && maxId > seen) newestRewardId = maxId;
      }

      const done = recent.find((r) => r.kind === 'daily_complete' && r.day === today);
      if (done && !get().celebrationQueue.some((i) => i.kind === 'daily_complete')) {
        try {
          const celebrated = await invoke<string | null>('setting_get', { key: 'daily_complete_celebrated' });
          if (celebrated !== today && !get().celebrationQueue.some((i) => i.kind === 'daily_complete')) {
            const freeze = metaOf(done.meta).freeze;
            set({
              celebrationQueue: [
                ...get().celebrationQueue,
                { kind: 'daily_complete', day: today, xp: done.xpDelta, freeze: typeof freeze === 'string' ? freeze : 'none' },
              ],
            });
          }
        } catch (e) {
          log('daily_complete_celebrated read failed:', e);
        }
      }

      const freezes = recent.filter((r) => r.kind === 'freeze_consume');
      if (freezes.length > 0) {
        let announced: string[];
        try {
          const raw = await invoke<string | null>('setting_get', { key: 'freeze_saves_announced' });
          const parsed = raw ? JSON.parse(raw) : [];
          announced = Array.isArray(parsed) ? parsed.filter((d): d is string => typeof d === 'string') : [];
        } catch {
          return;
        }
        let changed = false;
        for (const r of freezes) {
          if (announced.includes(r.day)) continue;
          announced.push(r.day);
          changed = true;
          get().notify(t(get().uiLang, 'reward_freeze_saved', { day: r.day }), 'reward');
        }
        if (changed) {
          try {
            await invoke('setting_set', { key: 'freeze_saves_announced', value: JSON.stringify(announced) });
          } catch (e) {
            log('freeze_saves_announced write failed:', e);
          }
        }
      }
    };

    return {
      theme: readTheme(storage),
      uiLang: readUiLang(storage),
      autoUpdate: storage.getItem('app-auto-update') !== 'false',
      currentView: 'library',
      libView: 'player',
      navExpanded: initialNavExpanded(storage),
      pendingOpenedFiles: [],
      openFileRequest: 0,
      openFileConsumed: 0,
      isFullscreen: false,
      agentFeedback: null,
      settingsOpen: false,
      settingsSectionRequest: null,
      setTheme: (theme) => {
        set({ theme });
        storage.setItem('app-theme', theme);
      },
      setUiLang: (uiLang) => {
        set({ uiLang });
        storage.setItem('app-lang', uiLang);
      },
      setAutoUpdate: (on) => {
        set({ autoUpdate: on });
        storage.setItem('app-auto-update', on ? 'true' : 'false');
      },
      setCurrentView: (currentView) => set({ currentView }),
      setLibView: (libView) => set({ libView }),
      setNavExpanded: (on) => {
        set({ navExpanded: on });
        storage.setItem('app-nav-expanded', on ? '1' : '0');
      },
      setPendingOpenedFiles: (pendingOpenedFiles) => set({ pendingOpenedFiles }),
      clearPendingOpenedFiles: () => set({ pendingOpenedFiles: [] }),
      requestOpenFile: () => set({ openFileRequest: get().openFileRequest + 1 }),
      consumeOpenFileRequest: () => set({ openFileConsumed: get().openFileRequest }),
      setIsFullscreen: (isFullscreen) => set({ isFullscreen }),
      openAgentFeedback: (payload) => {
        get().videoEl?.pause();
        set({ agentFeedback: payload });
      },
      closeAgentFeedback: () => set({ agentFeedback: null }),
      openSettings: (section) => set({ settingsOpen: true, settingsSectionRequest: section ?? null }),
      clearSettingsSectionRequest: () => set({ settingsSectionRequest: null }),
      closeSettings: () => set({ settingsOpen: false }),

      selectedMedia: null,
      currentTime: 0,
      duration: 0,
      isPlaying: false,
      videoId: null,
      videoPath: null,
      videoEl: null,
      pendingSeekSecs: null,
      pendingSubtitleTab: null,
      pendingNoteId: null,
      segmentReplayActive: false,
      manualSeekSeq: 0,
      activatedPaths: {},
      setSelectedMedia: (selectedMedia) => set({ selectedMedia }),
      setCurrentTime: (currentTime) => set({ currentTime }),
      setDuration: (duration) => set({ duration }),
      setIsPlaying: (isPlaying) => set({ isPlaying }),
      setVideoId: (videoId) => set({ videoId }),
      setVideoPath: (videoPath) => set({ videoPath }),
      setVideoEl: (videoEl) => set({ videoEl }),
      setPendingSeekSecs: (pendingSeekSecs) => set({ pendingSeekSecs }),
      setPendingSubtitleTab: (pendingSubtitleTab) => set({ pendingSubtitleTab }),
      setPendingNoteId: (pendingNoteId) => set({ pendingNoteId }),
      setSegmentReplayActive: (segmentReplayActive) => set({ segmentReplayActive }),
      setActivatedPath: (path, active) => {
        const next = { ...get().activatedPaths };
        if (active) next[path] = active;
        else delete next[path];
        set({ activatedPaths: next });
      },
      removeMediaState: (path) => {
        const next = { ...get().activatedPaths };
        delete next[path];
        set({ activatedPaths: next });
        storage.removeItem(`media-prefs:${path}`);
      },
      closeMedia: () => {
        const s = get();
        const el = s.videoEl;
        saveResumePosition(storage, el, s.videoPath, now);
        if (el) {
          try {
            el.pause();
            el.removeAttribute('src');
            el.load();
          } catch {
            /* a detached element cannot be reset; nothing is playing from it */
          }
        }
        set({
          selectedMedia: null,
          videoId: null,
          videoPath: null,
          subtitles: [],
          activeSubtitleId: null,
          loopSubtitleId: null,
          waveformData: new Float32Array(0),
          waveformLoading: false,
          sections: [],
          mediaSubAppearance: null,
        });
      },
      closeMediaIfDeleted: (ids) => {
        const id = get().videoId ?? get().selectedMedia?.id;
        if (id != null && ids.includes(id)) get().closeMedia();
      },
      notifyManualSeek: (time) => {
        const s = get();
        const patch: Partial<AppState> = { currentTime: time, manualSeekSeq: s.manualSeekSeq + 1 };
        if (s.repeatMode || s.loopSubtitleId != null) {
          const looped = s.subtitles.find((c) => c.id === s.loopSubtitleId);
          const inside = looped && time >= looped.start_time && time < looped.end_time;
          if (!inside) {
            const i = cueAt(s.subtitles, time);
            if (i >= 0) patch.loopSubtitleId = s.subtitles[i].id;
            else {
              patch.loopSubtitleId = null;
              patch.repeatMode = false;
            }
          }
        }
        if (s.loopRange && !(time >= s.loopRange.start && time <= s.loopRange.end)) patch.loopRange = null;
        set(patch);
      },

      subtitles: [],
      activeSubtitleId: null,
      detailSubtitleId: null,
      subtitleVisible: true,
      prosodyViewMode: 'normal',
      prosodyWordsVersion: 0,
      subtitleBlurred: false,
      hiddenSubtitles: new Set(),
      setSubtitles: (list) => {
        const s = get();
        const ids = new Set(list.map((c) => c.id));
        set({
          subtitles: list,
          ...(s.activeSubtitleId != null && !ids.has(s.activeSubtitleId) ? { activeSubtitleId: null } : {}),
          ...cueLoopCleared(s, (id) => !ids.has(id)),
          hiddenSubtitles: withoutHidden(s.hiddenSubtitles, (id) => ids.has(id)),
        });
      },
      toggleHiddenSubtitles: (ids) => {
        if (ids.length === 0) return;
        const hidden = new Set(get().hiddenSubtitles);
        const allHidden = ids.every((id) => hidden.has(id));
        for (const id of ids) {
          if (allHidden) hidden.delete(id);
          else hidden.add(id);
        }
        set({ hiddenSubtitles: hidden });
      },
      addSubtitleToStore: (cue) => set({ subtitles: sortCues([...get().subtitles, cue]) }),
      removeSubtitleFromStore: (id) => get().removeSubtitlesFromStore([id]),
      removeSubtitlesFromStore: (ids) => {
        const gone = new Set(ids);
        const s = get();
        set({
          subtitles: s.subtitles.filter((c) => !gone.has(c.id)),
          hiddenSubtitles: withoutHidden(s.hiddenSubtitles, (id) => !gone.has(id)),
          ...cueLoopCleared(s, (id) => gone.has(id)),
        });
      },
      updateSubtitleNote: (id, note) => mapCue(id, (c) => ({ ...c, note })),
      updateSubtitleMarker: (id, marker_color) => mapCue(id, (c) => ({ ...c, marker_color })),
      updateSubtitleHighlights: (id, highlights) => mapCue(id, (c) => ({ ...c, highlights })),
      updateSubtitleContent: (id, text, start, end, speaker) => {
        const entities = get().entities;
        mapCue(
          id,
          (c) => {
            const next: Cue = { ...c, text, start_time: start, end_time: end, speaker, is_edited: true };
            if (speaker == null) next.entity_id = null;
            else {
              const e = entities.find((x) => x.name === speaker);
              if (e) next.entity_id = e.id;
            }
            return next;
          },
          true,
        );
      },
      updateSubtitleTiming: (id, start, end) =>
        mapCue(id, (c) => ({ ...c, start_time: start, end_time: end }), true),
      setSubtitleEntity: (id, entityId) => {
        const e = get().entities.find((x) => x.id === entityId);
        mapCue(id, (c) => ({ ...c, entity_id: entityId, speaker: e?.name ?? null, is_edited: true }));
      },
      toggleSubtitleVisible: () => set({ subtitleVisible: !get().subtitleVisible }),
      toggleSubtitleBlurred: () => set({ subtitleBlurred: !get().subtitleBlurred }),
      setProsodyViewMode: (prosodyViewMode) => set({ prosodyViewMode }),
      bumpProsodyWordsVersion: () => set({ prosodyWordsVersion: get().prosodyWordsVersion + 1 }),
      setActiveSubtitleId: (activeSubtitleId) => set({ activeSubtitleId }),
      setDetailSubtitleId: (detailSubtitleId) => set({ detailSubtitleId }),

      loopSubtitleId: null,
      loopRange: null,
      loopInPending: null,
      repeatMode: false,
      autoPauseMode: false,
      speedLadderMode: false,
      speedLadderStep: 0,
      markLoopIn: (t0) => {
        const r = get().loopRange;
        if (r && r.end > t0) set({ loopRange: { start: t0, end: r.end }, loopInPending: null, loopSubtitleId: null });
        else set({ loopInPending: t0, loopRange: null, loopSubtitleId: null });
      },
      markLoopOut: (t0) => {
        const { loopRange: r, loopInPending: pin } = get();
        if (r && r.start < t0) {
          set({ loopRange: { start: r.start, end: t0 } });
          return true;
        }
        if (pin != null && pin < t0) {
          set({ loopRange: { start: pin, end: t0 }, loopInPending: null, loopSubtitleId: null });
          return true;
        }
        return false;
      },
      clearLoopRange: () => set({ loopRange: null, loopInPending: null }),
      toggleRepeatMode: () => {
        if (get().repeatMode) set({ repeatMode: false, loopSubtitleId: null });
        else set({ repeatMode: true, loopSubtitleId: get().activeSubtitleId });
      },
      toggleAutoPauseMode: () => set({ autoPauseMode: !get().autoPauseMode }),
      setAutoPauseMode: (autoPauseMode) => set({ autoPauseMode }),
      toggleSpeedLadderMode: () => set({ speedLadderMode: !get().speedLadderMode, speedLadderStep: 0 }),
      advanceSpeedLadderStep: () => {
        const s = get();
        if (!s.speedLadderMode) return null;
        const next = s.speedLadderStep + 1;
        if (next >= SPEED_LADDER.length) {
          set({ speedLadderMode: false, speedLadderStep: 0 });
          return null;
        }
        set({ speedLadderStep: next });
        return SPEED_LADDER[next];
      },
      resetMediaSessionState: () =>
        set({
          autoPauseMode: false,
          repeatMode: false,
          loopSubtitleId: null,
          loopRange: null,
          loopInPending: null,
          speedLadderMode: false,
          speedLadderStep: 0,
          segmentReplayActive: false,
          hiddenSubtitles: new Set(),
          hiddenSpeakers: new Set(),
        }),

      pronunciationMode: false,
      pronunciationMockMode: false,
      pronunciationScores: {},
      pronunciationInFlightSubId: null,
      pronunciationAttemptsVersion: 0,
      dictationMode: false,
      dictationAttemptsVersion: 0,
      testPopupOpen: false,
      testPopupSubtitleId: null,
      testPopupActiveTab: 'shadowing',
      setPronunciationMode: (on) => set(on ? { pronunciationMode: true, pronunciationMockMode: false } : { pronunciationMode: false }),
      setPronunciationMockMode: (on) =>
        set(on ? { pronunciationMockMode: true, pronunciationMode: false } : { pronunciationMockMode: false }),
      toggleDictationMode: () => {
        const s = get();
        if (!s.dictationMode) {
          set({ dictationMode: true });
          return;
        }
        const patch: Partial<AppState> = { dictationMode: false };
        if (s.testPopupOpen && s.testPopupActiveTab === 'dictation') {
          if (s.pronunciationMode) patch.testPopupActiveTab = 'shadowing';
          else if (s.pronunciationMockMode) patch.testPopupActiveTab = 'mock';
          else patch.testPopupOpen = false;
        }
        set(patch);
      },
      openTestPopup: (cueId, tab) => {
        const s = get();
        const available: TestTab[] = [];
        if (s.pronunciationMode) available.push('shadowing');
        if (s.pronunciationMockMode) available.push('mock');
        if (s.dictationMode) available.push('dictation');
        if (available.length === 0) return;
        const shown =
          tab && available.includes(tab)
            ? tab
            : available.includes(s.testPopupActiveTab)
              ? s.testPopupActiveTab
              : available[0];
        s.videoEl?.pause();
        set({ testPopupOpen: true, testPopupSubtitleId: cueId, testPopupActiveTab: shown });
      },
      closeTestPopup: () => set({ testPopupOpen: false }),
      setTestPopupActiveTab: (testPopupActiveTab) => set({ testPopupActiveTab }),
      setTestPopupSubtitleId: (testPopupSubtitleId) => set({ testPopupSubtitleId }),
      setPronunciationScores: (pronunciationScores) => set({ pronunciationScores }),
      setPronunciationInFlightSubId: (pronunciationInFlightSubId) => set({ pronunciationInFlightSubId }),
      bumpPronunciationAttemptsVersion: () =>
        set({ pronunciationAttemptsVersion: get().pronunciationAttemptsVersion + 1 }),
      bumpDictationAttemptsVersion: () => set({ dictationAttemptsVersion: get().dictationAttemptsVersion + 1 }),

      waveformData: new Float32Array(0),
      waveformAudioMs: 0,
      waveformLoading: false,
      waveformError: null,
      waveformSamplesPerPeak: 0,
      waveformMinSamplesPerPeak: 0,
      audioOutputLatency: 0,
      waveformPanelOpen: false,
      waveformViewMode: 'single',
      waveformPanelHeight: 260,
      waveformProMode: false,
      setWaveformData: (data) =>
        set(data.length === 0 ? { waveformData: data, waveformLoading: true } : { waveformData: data, waveformLoading: false, waveformError: null }),
      setWaveformError: (waveformError) => set({ waveformError, waveformLoading: false }),
      setWaveformFields: (fields) => set(fields),

      whisperStage: null,
      whisperSource: null,
      whisperOptions: [],
      whisperLines: [],
      whisperSegments: null,
      whisperError: null,
      whisperDismissed: false,
      startWhisperRun: (source) =>
        set({
          whisperStage: 'extracting',
          whisperSource: source,
          whisperOptions: [],
          whisperLines: [],
          whisperSegments: null,
          whisperError: null,
          whisperDismissed: false,
        }),
      setWhisperStage: (whisperStage) => set({ whisperStage }),
      setWhisperOptions: (options) => {
        if (options && options.length > 0) set({ whisperOptions: options });
      },
      addWhisperLine: (line) => set({ whisperLines: [...get().whisperLines, line] }),
      finishWhisperRun: (whisperSegments) => set({ whisperStage: 'done', whisperSegments }),
      failWhisperRun: (whisperError) => set({ whisperStage: 'error', whisperError }),
      dismissWhisperCard: () => set({ whisperDismissed: true }),

      speakerDb: [],
      entities: [],
      hiddenSpeakers: new Set(),
      setSpeakerDb: (speakerDb) => set({ speakerDb }),
      setEntities: (entities) => set({ entities }),
      addSpeaker: (sp) => set({ speakerDb: [sp, ...get().speakerDb] }),
      updateSpeakerInStore: (sp) => {
        const s = get();
        set({
          speakerDb: s.speakerDb.map((x) => (x.id === sp.id ? sp : x)),
          entities: s.entities.map((e) =>
            e.speaker_id === sp.id
              ? { ...e, name: sp.name, role: sp.role, hue: sp.hue, image: sp.image, description: sp.description, tags: sp.tags }
              : e,
          ),
        });
      },
      removeSpeaker: (id) => set({ speakerDb: get().speakerDb.filter((x) => x.id !== id) }),
      updateEntityInStore: (e) => set({ entities: get().entities.map((x) => (x.id === e.id ? e : x)) }),
      addEntity: (e) => set({ entities: [...get().entities, e] }),
      removeEntity: (id) => {
        const s = get();
        const hidden = new Set(s.hiddenSpeakers);
        hidden.delete(id);
        set({
          entities: s.entities.filter((e) => e.id !== id),
          hiddenSpeakers: hidden,
          subtitles: s.subtitles.map((c) => (c.entity_id === id ? { ...c, entity_id: null, speaker: null } : c)),
        });
      },
      toggleHidden: (id) => {
        const hidden = new Set(get().hiddenSpeakers);
        if (hidden.has(id)) hidden.delete(id);
        else hidden.add(id);
        set({ hiddenSpeakers: hidden });
      },

      undoStack: [],
      redoStack: [],
      pushUndo: (entry) => set({ undoStack: [...get().undoStack, entry], redoStack: [] }),
      pushRedo: (entry) => set({ redoStack: [...get().redoStack, entry] }),
      pushUndoKeepRedo: (entry) => set({ undoStack: [...get().undoStack, entry] }),
      popUndo: () => {
        const stack = get().undoStack;
        if (stack.length === 0) return undefined;
        set({ undoStack: stack.slice(0, -1) });
        return stack[stack.length - 1];
      },
      popRedo: () => {
        const stack = get().redoStack;
        if (stack.length === 0) return undefined;
        set({ redoStack: stack.slice(0, -1) });
        return stack[stack.length - 1];
      },
      clearUndoRedo: () => set({ undoStack: [], redoStack: [] }),

      notification: null,
      notify: (message, kind = 'error') => set({ notification: { id: ++noticeId, message, kind } }),
      dismissNotification: () => set({ notification: null }),

      pendingImport: null,
      setPendingImport: (pendingImport) => set({ pendingImport }),
      clearPendingImport: () => set({ pendingImport: null }),

      authStatus: 'loading',
      authUser: null,
      authSession: null,
      setAuth: (session) =>
        set(
          session
            ? { authSession: session, authUser: session.user ?? null, authStatus: 'authenticated' }
            : { authSession: null, authUser: null, authStatus: 'anonymous' },
        ),

      activeProvider: 'local',
      activeModel: null,
      keyStatus: { ...EMPTY_KEYS },
      providerModels: {},
      loadingModels: false,
      loadProviderStatus: async () => {
        try {
          const st = await invoke<{
            active_provider?: string;
            active_model?: string | null;
            key_status?: Record<string, boolean>;
          }>('provider_status', {});
          const p = (PROVIDERS as readonly string[]).includes(st?.active_provider ?? '')
            ? (st.active_provider as ProviderName)
            : 'local';
          const keys = { ...EMPTY_KEYS };
          for (const k of Object.keys(keys) as (keyof typeof keys)[]) keys[k] = !!st?.key_status?.[k];
          set({ activeProvider: p, activeModel: st?.active_model ?? null, keyStatus: keys });
        } catch {
          set({ activeProvider: 'local', activeModel: null, keyStatus: { ...EMPTY_KEYS } });
        }
      },
      loadProviderModels: async (provider) => {
        set({ loadingModels: true });
        let list: unknown[] = [];
        try {
          const answer = await invoke<unknown[]>('provider_list_models', { provider });
          list = Array.isArray(answer) ? answer : [];
        } catch {
          list = [];
        }
        set({ providerModels: { ...get().providerModels, [provider]: list }, loadingModels: false });
      },
      setActiveProvider: async (provider, model) => {
        if (provider === 'local' && model) {
          await invoke('llm_switch_model', { modelPath: model });
          await invoke('provider_set_active', { provider, modelId: null });
        } else {
          await invoke('provider_set_active', { provider, modelId: model });
        }
        set({ activeProvider: provider, activeModel: model });
      },
      setProviderKey: async (provider, key) => {
        await invoke('provider_set_key', { provider, key });
        await get().loadProviderStatus();
      },
      clearProviderKey: async (provider) => {
        await invoke('provider_clear_key', { provider });
        await get().loadProviderStatus();
      },

      subFontSize: appearance.fontSize,
      subBottomPct: appearance.bottomPct,
      subBgAlpha: appearance.bgAlpha,
      subFontFamily: appearance.fontFamily,
      subShowSecondary: appearance.showSecondary,
      setSubFontSize: (v) => storeAppearance({ fontSize: v }),
      setSubBottomPct: (v) => storeAppearance({ bottomPct: v }),
      setSubBgAlpha: (v) => storeAppearance({ bgAlpha: v }),
      setSubFontFamily: (v) => storeAppearance({ fontFamily: v }),
      setSubShowSecondary: (v) => storeAppearance({ showSecondary: v }),
      resetSubtitleAppearance: () => storeAppearance({ ...DEFAULT_SUB_APPEARANCE }),

      mediaSubAppearance: null,
      loadMediaSubAppearance: async (videoId) => {
        try {
          const a = await invoke<Partial<SubAppearance> | null>('get_video_subtitle_appearance', { videoId });
          set({ mediaSubAppearance: a ?? null });
        } catch {
          set({ mediaSubAppearance: null });
        }
      },
      saveMediaSubAppearance: async (videoId, appearance) => {
        set({ mediaSubAppearance: appearance });
        try {
          await invoke('set_video_subtitle_appearance', { videoId, appearance });
        } catch {
          await get().loadMediaSubAppearance(videoId);
        }
      },

      sections: [],
      loadSections: async (videoId) => {
        try {
          const list = await invoke<unknown[]>('list_video_sections', { videoId });
          set({ sections: Array.isArray(list) ? list : [] });
        } catch {
          set({ sections: [] });
        }
      },

      streak: null,
      refreshStreak: async () => {
        const seq = ++streakSeq;
        try {
          const st = await invoke<Streak>('streak_status', {});
          if (seq === streakSeq) applyStreak(st);
        } catch (e) {
          log('streak_status failed:', e);
        }
      },
      accrueWatch: async (videoId, activeMs) => {
        const seq = ++streakSeq;
        try {
          const st = await invoke<Streak>('watch_accrue', { videoId, activeMs });
          if (seq === streakSeq) applyStreak(st);
          return true;
        } catch (e) {
          log('watch_accrue failed:', e);
          return false;
        }
      },
      setDailyGoal: async (goal) => {
        const clamped = Math.min(999, Math.max(1, Math.round(goal)));
        const mine = ++goalSeq;
        streakSeq++;
        try {
          const st = await invoke<Streak>('streak_set_goal', { goal: clamped });
          if (mine === goalSeq) set({ streak: st });
        } catch (e) {
          get().notify(String(e));
        }
      },

      progression: null,
      celebrationQueue: [],
      refreshProgression: async () => {
        const seq = ++progressionSeq;
        let p: Progression;
        try {
          p = await invoke<Progression>('progression_status', {});
        } catch (e) {
          log('progression_status failed:', e);
          return;
        }
        if (seq !== progressionSeq) return;
        set({
          celebrationQueue: extendCelebrationQueue(get().celebrationQueue, get().progression, p),
          progression: p,
        });
        await afterProgression(p);
      },
      markCelebrated: async (ids) => {
        const p = await invoke<Progression>('badges_mark_celebrated', { ids });
        progressionSeq++;
        set({ progression: p });
        await afterProgression(p);
      },
      dequeueCelebration: () => set({ celebrationQueue: get().celebrationQueue.slice(1) }),
      markDailyCompleteCelebrated: async (day) => {
        await invoke('setting_set', { key: 'daily_complete_celebrated', value: day });
      },

      instantShadowActive: false,
      instantShadowPhase: 'idle',
      instantShadowResult: null,
      setInstantShadowActive: (on) =>
        set(on ? { instantShadowActive: true } : { instantShadowActive: false, instantShadowPhase: 'idle', instantShadowResult: null }),
      toggleInstantShadow: () => get().setInstantShadowActive(!get().instantShadowActive),
      setInstantShadowPhase: (instantShadowPhase) => set({ instantShadowPhase }),
      pushInstantShadowResult: (accuracy, xpDelta, reference, transcript) =>
        set({ instantShadowResult: { id: ++shadowResultId, accuracy, xpDelta, reference, transcript } }),
      clearInstantShadowResult: () => set({ instantShadowResult: null }),

      secondaryTranslating: false,
      secondaryTranslateVideoId: null,
      secondaryTranslateProgress: null,
      secondaryTranslateCancelRequested: false,
      startSecondaryTranslateRun: (videoId, total) =>
        set({
          secondaryTranslating: true,
          secondaryTranslateVideoId: videoId,
          secondaryTranslateProgress: { done: 0, total },
          secondaryTranslateCancelRequested: false,
        }),
      setSecondaryTranslateProgress: (secondaryTranslateProgress) => set({ secondaryTranslateProgress }),
      requestSecondaryTranslateCancel: () => set({ secondaryTranslateCancelRequested: true }),
      finishSecondaryTranslateRun: () =>
        set({
          secondaryTranslating: false,
          secondaryTranslateVideoId: null,
          secondaryTranslateProgress: null,
          secondaryTranslateCancelRequested: false,
        }),

      vocabExtracting: false,
      vocabExtractProgress: null,
      vocabExtractSummary: null,
      vocabExtractCancelRequested: false,
      vocabExtractVideoId: null,
      vocabExtractExplainLang: null,
      vocabExtractCandidates: [],
      vocabExtractAdded: {},
      vocabExtractDropped: { invalid: 0, unlocated: 0, failedLines: 0 },
      vocabExtractOpen: false,
      setVocabExtractResults: (videoId, explainLang, rows) => {
        const added: Record<string, number> = {};
        for (const r of rows) if (r.cardId != null) added[r.candidate.key] = r.cardId;
        set({
          vocabExtractVideoId: videoId,
          vocabExtractExplainLang: explainLang,
          vocabExtractCandidates: mergeCandidates([], rows.map((r) => r.candidate)),
          vocabExtractAdded: added,
        });
      },
      startVocabExtractRun: (total) =>
        set({
          vocabExtracting: true,
          vocabExtractProgress: { done: 0, total },
          vocabExtractSummary: null,
          vocabExtractCancelRequested: false,
          vocabExtractCandidates: [],
          vocabExtractAdded: {},
          vocabExtractDropped: { invalid: 0, unlocated: 0, failedLines: 0 },
        }),
      setVocabExtractProgress: (vocabExtractProgress) => set({ vocabExtractProgress }),
      appendVocabExtract: ({ candidates, invalid, unlocated }) => {
        const d = get().vocabExtractDropped;
        set({
          vocabExtractCandidates: mergeCandidates(get().vocabExtractCandidates, candidates),
          vocabExtractDropped: { ...d, invalid: d.invalid + invalid, unlocated: d.unlocated + unlocated },
        });
      },
      addVocabExtractFailedLines: (n) => {
        const d = get().vocabExtractDropped;
        set({ vocabExtractDropped: { ...d, failedLines: d.failedLines + n } });
      },
      markVocabExtractAdded: (key, cardId) => set({ vocabExtractAdded: { ...get().vocabExtractAdded, [key]: cardId } }),
      requestVocabExtractCancel: () => set({ vocabExtractCancelRequested: true }),
      finishVocabExtractRun: (summary) =>
        set({ vocabExtracting: false, vocabExtractSummary: summary, vocabExtractCancelRequested: false }),
      setVocabExtractOpen: (vocabExtractOpen) => set({ vocabExtractOpen }),
    };
  });
}

