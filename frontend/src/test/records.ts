// Whole back-end records for tests: each builder fills every key the back end writes with a plain
// value, so that a test names only the keys it is about.
import type { LibraryItem } from '../api/media';
import type { PronunciationAttempt } from '../api/practice';
import type { CloudComparison, CompareReport, Contour, PhonemeScore, ShadowComparison } from '../api/prosody';
import type { SubtitleTrack } from '../api/tracks';
import type { Cue, Entity, ExtractCandidate, Progression, Reward, Speaker, SpeakerFields, Streak } from '../store/types';

// A cue by id, times in seconds and text.
export const cueLine = (id: number, start: number, end: number, text: string, o: Partial<Cue> = {}): Cue => ({
  id,
  video_id: 1,
  start_time: start,
  end_time: end,
  text,
  speaker: null,
  is_edited: false,
  note: '',
  marker_color: 'none',
  entity_id: null,
  text_secondary: null,
  highlights: '[]',
  ...o,
});

const speakerFields: SpeakerFields = { name: '', role: '', hue: 200, image: null, description: '', tags: '[]' };

export const speakerRecord = (o: Partial<Speaker> = {}): Speaker => ({
  id: 's_1',
  ...speakerFields,
  media_count: 0,
  created_at: 0,
  updated_at: 0,
  pinned_at: null,
  ...o,
});

export const entityRecord = (o: Partial<Entity> = {}): Entity => ({ id: 'e_1', speaker_id: 's_1', video_id: 1, ...speakerFields, ...o });

export const libraryItemRecord = (o: Partial<LibraryItem> = {}): LibraryItem => ({
  id: 1,
  path: '/m/1.mp4',
  title: '',
  created_at: '',
  subtitle_count: 0,
  activated_path: null,
  is_enhanced: false,
  duration_secs: null,
  whisper_model: null,
  deleted_at: null,
  folder_id: null,
  last_opened_at: null,
  quillmere_import_title: null,
  quillmere_import_at: null,
  quillmere_import_cue_count: null,
  labels: [],
  media_missing: false,
  ...o,
});

export const trackRecord = (o: Partial<SubtitleTrack> = {}): SubtitleTrack => ({
  id: 1,
  video_id: 1,
  name: '',
  source: 'import',
  lang: null,
  cues_json: '[]',
  position: 1,
  created_at: 0,
  is_second: false,
  ...o,
});

export const streakRecord = (o: Partial<Streak> = {}): Streak => ({
  streakDays: 0,
  bestStreak: 0,
  todayCount: 0,
  dailyGoal: 10,
  goalMetToday: false,
  frozenInStreak: 0,
  ...o,
});

export const rewardRecord = (o: Partial<Reward> = {}): Reward => ({ id: 1, day: '', kind: '', refKey: '', xpDelta: 0, meta: '{}', ...o });

type ProgressionBadge = Progression['badges'][number];
export const badgeRecord = (o: Partial<ProgressionBadge> & { id: string }): ProgressionBadge => ({
  earned: false,
  progress: 0,
  threshold: 1,
  celebratedAt: null,
  ...o,
});

export const progressionRecord = (o: Partial<Omit<Progression, 'rewards'>> & { rewards?: Partial<Progression['rewards']> } = {}): Progression => {
  const { rewards, ...rest } = o;
  return {
    xp: 0,
    level: 0,
    levelProgress: 0,
    xpBySource: { pron: 0, dictation: 0, reviews: 0, watch: 0, instant: 0, bonus: 0 },
    weeklyXp: 0,
    weekKey: '',
    badges: [],
    introPending: false,
    ...rest,
    rewards: { challenges: [], freezeBalance: 0, bestShadowScore: null, bestDailyXp: 0, recent: [], ...rewards },
  };
};

export const attemptRecord = (o: Partial<PronunciationAttempt> = {}): PronunciationAttempt => ({
  id: 1,
  subtitle_id: 1,
  video_id: 1,
  created_at: 0,
  language: 'en',
  reference_text: '',
  audio_path: null,
  accuracy_score: null,
  fluency_score: null,
  completeness_score: null,
  pron_score: null,
  raw_json: '{}',
  fidelity_json: null,
  composite_score: null,
  ...o,
});

export const contourRecord = (semitones: (number | null)[] = []): Contour => ({ frame_ms: 10, semitones, min_semi: -12, max_semi: 12 });

// A local comparison with the given pitch similarity and timing, and the contours' values.
export const shadowRecord = (o: { similarity?: number | null; timing?: number | null; reference?: Contour; user?: Contour } = {}): ShadowComparison => ({
  refPeaks: [],
  userPeaks: [],
  pitch: { reference: o.reference ?? contourRecord(), user: o.user ?? contourRecord(), similarity: o.similarity ?? null },
  timing: o.timing ?? null,
  refMs: 0,
  userMs: 0,
});

export const reportRecord = (o: Partial<CompareReport> = {}): CompareReport => ({ status: 'ok', reason: null, overall: null, dimensions: {}, findings: [], ...o });

export const phonemeRecord = (o: Partial<PhonemeScore> = {}): PhonemeScore => ({
  expected_ipa: '',
  accuracy: 0,
  candidates: [],
  char_start: null,
  char_end: null,
  worse_than_ref: null,
  tip: null,
  vs_ref: null,
  ...o,
});

export const cloudRecord = (o: Partial<CloudComparison> = {}): CloudComparison => ({
  report: reportRecord(),
  fidelity: { available: false, reference_words: [], user_words: [] },
  phoneme_breakdown: [],
  attempt_id: null,
  accuracy: null,
  ...o,
});

export const candidateRecord = (o: Partial<ExtractCandidate> & { key: string }): ExtractCandidate => ({
  analysis: { entryKind: 'word', lemma: o.key, upos: 'NOUN', lexicalFeatures: {}, occurrenceFeatures: {} },
  citation: o.key,
  expressionType: null,
  meaning: '',
  explanation: '',
  unsure: false,
  occurrences: [],
  deck: null,
  ...o,
});
