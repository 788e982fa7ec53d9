import { describe, expect, it } from 'vitest';
import { fakeInvoke } from '../../../test/fakes';
import { cloudRecord, contourRecord, cueLine, phonemeRecord, reportRecord, shadowRecord } from '../../../test/records';
import type { BreakdownWord, PhonemeScore } from '../../../api/prosody';
import type { Cue } from '../../../store/types';
import { scoreTake, submitDictation, type ScoreDeps } from './testFlow';
import {
  autoOpenTab,
  cloudComposite,
  compositeScore,
  contourLines,
  dictationMarks,
  localComposite,
  popupTargetCue,
  scoreLabel,
  scoredWords,
  similarityColour,
  type AutoOpenInput,
} from './rules';

const cue = (id: number, start: number, end: number, text = `line ${id}`, extra: Partial<Cue> = {}): Cue => cueLine(id, start, end, text, extra);
const cues = [cue(1, 1, 3), cue(2, 4, 6), cue(3, 7, 9)];

describe('composite score', () => {
  it.each([
    [{ accuracy: 80, pitch: 60 }, { score: 71, kind: 'full' }],
    [{ pitch: 60 }, { score: 60, kind: 'partial' }],
    [{ pitch: 70, timing: 40 }, { score: 60, kind: 'partial' }],
    [{ accuracy: 150, fluency: -20 }, { score: Math.round((100 * 0.25) / 0.4), kind: 'full' }],
    [{ accuracy: 'high', melody: 90, pitch: null }, null],
    [{}, null],
  ])('%j gives %j', (parts, want) => {
    expect(compositeScore(parts as Record<string, unknown>)).toEqual(want);
  });

  it.each([
    [90, 'excellent'],
    [89, 'good'],
    [75, 'good'],
    [71, 'fair'],
    [60, 'fair'],
    [59, 'poor'],
  ])('%d is %s', (score, label) => expect(scoreLabel(score)).toBe(label));
});

describe('the line the popup opens on', () => {
  it.each([
    ['the active cue wins over the playhead', 2, 5, 2],
    ['the cue under the playhead', null, 4.5, 2],
    ['in a gap, the last cue that started before', null, 6.5, 2],
    ['after the last cue', null, 20, 3],
    ['an active id that is gone falls back to the playhead', 99, 1.5, 1],
  ])('%s', (_what, active, t, want) => expect(popupTargetCue(cues, active, t)?.id).toBe(want));

  it('has no line before the first cue', () => expect(popupTargetCue(cues, null, 0.5)).toBeNull());
});

describe('composite of a take', () => {
  it('a mock take is scored from the comparison alone and is partial', () => {
    // round((70 × 0.20 + 40 × 0.10) / 0.30) = 60
    expect(localComposite({ accuracy_score: null }, shadowRecord({ similarity: 70, timing: 40 }))).toEqual({ score: 60, kind: 'partial' });
  });
  it('scores of the take itself make it full', () => {
    // round((80 × 0.25 + 60 × 0.20) / 0.45) = 71
    expect(localComposite({ accuracy_score: 80 }, shadowRecord({ similarity: 60 }))).toEqual({ score: 71, kind: 'full' });
  });
  it('nothing to score gives no score', () => expect(localComposite(null, null)).toBeNull());
  it('a cloud take uses the overall score, clamped, with the accuracy making it full', () => {
    expect(cloudComposite(cloudRecord({ report: reportRecord({ overall: 83.6 }), accuracy: 50 }), shadowRecord({ similarity: 10 }))).toEqual({ score: 84, kind: 'full' });
    expect(cloudComposite(cloudRecord({ report: reportRecord({ overall: 140 }) }), null)).toEqual({ score: 100, kind: 'full' });
    expect(cloudComposite(cloudRecord(), shadowRecord({ timing: 90 }))).toEqual({ score: 90, kind: 'partial' });
  });
});

describe('dictation marking', () => {
  it('shows reference words, the typed word of an extra one, and colours by status', () => {
    const marks = dictationMarks([
      { ref: 'the', typed: 'the', status: 'correct' },
      { ref: 'cat', typed: 'hat', status: 'wrong' },
      { ref: 'sat', typed: null, status: 'missing' },
      { ref: null, typed: 'down', status: 'extra' },
    ]);
    expect(marks.map((m) => [m.text, m.status, m.colour, m.typed])).toEqual([
      ['the', 'correct', '#4ade80', undefined],
      ['cat', 'wrong', '#f87171', 'hat'],
      ['sat', 'missing', '#fbbf24', undefined],
      ['down', 'extra', '#a78bfa', undefined],
    ]);
  });
  it('an unknown status is not shown as correct; empty tokens and bad answers show nothing', () => {
    expect(dictationMarks([{ ref: 'x', typed: 'x', status: 'odd' }, { ref: '', typed: '', status: 'correct' }])).toEqual([
      { text: 'x', status: 'wrong', colour: '#f87171', typed: 'x' },
    ]);
    expect(dictationMarks(null)).toEqual([]);
  });
});

describe('automatic popups', () => {
  const base: AutoOpenInput = {
    endedCue: cue(1, 1, 3, 'Hello'),
    manualSeek: false,
    autoPause: true,
    pronunciation: true,
    practice: false,
    dictation: false,
    segmentReplay: false,
    popupOpenFor: null,
    hiddenSpeakers: new Set(),
  };
  it.each<[string, Partial<AutoOpenInput>, string | null]>([
    ['pronunciation opens shadowing', {}, 'shadowing'],
    ['practice opens mock', { pronunciation: false, practice: true }, 'mock'],
    ['dictation alone opens dictation', { pronunciation: false, dictation: true }, 'dictation'],
    ['a manual seek does not', { manualSeek: true }, null],
    ['auto-pause off does not', { autoPause: false }, null],
    ['a segment replay does not', { segmentReplay: true }, null],
    ['already open for the line', { popupOpenFor: 1 }, null],
    ['an empty line', { endedCue: cue(1, 1, 3, '  ') }, null],
    ['no mode', { pronunciation: false }, null],
    ['speakers hidden: a visible speaker is not tested', { hiddenSpeakers: new Set(['e7']), endedCue: cue(1, 1, 3, 'Hi', { entity_id: 'e8' }) }, null],
    ['speakers hidden: a hidden speaker is tested', { hiddenSpeakers: new Set(['e7']), endedCue: cue(1, 1, 3, 'Hi', { entity_id: 'e7' }) }, 'shadowing'],
  ])('%s', (_what, patch, want) => expect(autoOpenTab({ ...base, ...patch })).toBe(want));
});

describe('scoring a saved take', () => {
  const take = { path: '/r/take.wav', subtitleId: 5, videoId: 9, referenceText: 'Hello there', practice: false };
  const deps = (handlers: Parameters<typeof fakeInvoke>[0], o: Partial<ScoreDeps> = {}) => {
    const invoke = fakeInvoke(handlers);
    let streaks = 0;
    const d: ScoreDeps = {
      invoke,
      accessToken: async () => 'tok',
      refreshStreak: () => void streaks++,
      language: async () => ({ locale: 'en-US', prosody: true }),
      ...o,
    };
    return { d, invoke, streaks: () => streaks };
  };
  const shadow = () => ({ pitch: { similarity: 70 }, timing: 40 });

  it('practice mode stores a mock take in the media locale, compares it and stores the composite', async () => {
    const { d, invoke, streaks } = deps({
      pronunciation_save_mock: () => ({ id: 31, accuracy_score: null }),
      subtitle_shadow_compare: shadow,
      pronunciation_set_composite: () => null,
    });
    const o = await scoreTake(d, { ...take, practice: true });
    expect(o).toMatchObject({ kind: 'scored', composite: { score: 60, kind: 'partial' }, attemptId: 31 });
    expect(invoke.called('pronunciation_save_mock')[0].args).toMatchObject({ language: 'en-US', subtitleId: 5, audioPath: '/r/take.wav' });
    expect(invoke.called('pronunciation_set_composite')[0].args).toEqual({ attemptId: 31, compositeScore: 60 });
    expect(invoke.called('subtitle_prosody_compare')).toHaveLength(0);
    expect(streaks()).toBe(1);
  });

  it('a language without cloud scoring takes the local path even outside practice mode', async () => {
    const { d, invoke } = deps(
      { pronunciation_save_mock: () => ({ id: 2 }), subtitle_shadow_compare: shadow, pronunciation_set_composite: () => null },
      { language: async () => ({ locale: 'ko-KR', prosody: false }) },
    );
    await scoreTake(d, take);
    expect(invoke.called('pronunciation_save_mock')[0].args.language).toBe('ko-KR');
  });

  it('the cloud path sends the token and stores the overall score', async () => {
    const { d, invoke } = deps({
      subtitle_prosody_compare: () => ({ report: { overall: 77 }, attempt_id: 12, accuracy: 80 }),
      subtitle_shadow_compare: shadow,
      pronunciation_set_composite: () => null,
    });
    const o = await scoreTake(d, take);
    expect(invoke.called('subtitle_prosody_compare')[0].args).toMatchObject({ accessToken: 'tok', referenceText: 'Hello there' });
    expect(o).toMatchObject({ composite: { score: 77, kind: 'full' } });
    expect(invoke.called('pronunciation_set_composite')[0].args).toEqual({ attemptId: 12, compositeScore: 77 });
  });

  it('signed out, nothing is scored and the popup goes back to idle', async () => {
    const { d, invoke, streaks } = deps({}, { accessToken: async () => null });
    expect(await scoreTake(d, take)).toEqual({ kind: 'idle' });
    expect(invoke.calls).toHaveLength(0);
    expect(streaks()).toBe(0);
  });

  it('a failed comparison keeps the take and shows why; a failed composite store only logs', async () => {
    const { d } = deps({
      pronunciation_save_mock: () => ({ id: 3, accuracy_score: 90 }),
      subtitle_shadow_compare: () => {
        throw 'source video unavailable';
      },
      pronunciation_set_composite: () => {
        throw 'db locked';
      },
    });
    const o = await scoreTake(d, { ...take, practice: true });
    expect(o).toMatchObject({ kind: 'scored', compareError: 'source video unavailable', composite: { score: 90, kind: 'full' } });
  });

  it('a take that cannot be stored rejects with the back end text', async () => {
    const { d } = deps({
      pronunciation_save_mock: () => {
        throw 'pronunciation_save_mock: not available in this build';
      },
    });
    await expect(scoreTake(d, { ...take, practice: true })).rejects.toBe('pronunciation_save_mock: not available in this build');
  });

  it('a dictation is checked and refreshes the streak', async () => {
    const invoke = fakeInvoke({ dictation_submit: () => ({ id: 1, accuracy_score: 50, tokens: [] }) });
    let n = 0;
    const a = await submitDictation({ invoke, refreshStreak: () => void n++ }, { subtitleId: 5, videoId: 9, referenceText: 'a b', typedText: 'a' });
    expect(a.accuracy_score).toBe(50);
    expect(invoke.called('dictation_submit')[0].args).toEqual({ subtitleId: 5, videoId: 9, referenceText: 'a b', typedText: 'a' });
    expect(n).toBe(1);
  });
});

describe('pitch comparison chart', () => {
  it('stretches each contour to the width on a shared range and breaks at unvoiced frames', () => {
    const [ref, user] = contourLines([contourRecord([0, 2, -1, 4, 4]), contourRecord([2, 4])], 100, 40);
    // Range 0..4 semitones over 40 px; the reference has five frames 25 px apart.
    expect(ref).toEqual(['0.0,40.0 25.0,20.0', '75.0,0.0 100.0,0.0']);
    expect(user).toEqual(['0.0,20.0 100.0,0.0']);
  });
  it('draws nothing without voiced frames, and a flat contour in the middle', () => {
    expect(contourLines([contourRecord([-1, -1]), null], 100, 40)).toEqual([[], []]);
    expect(contourLines([contourRecord([3, 3])], 100, 40)).toEqual([['0.0,20.0 100.0,20.0']]);
  });
  it.each([
    [75, '#4ade80'],
    [74, '#facc15'],
    [50, '#facc15'],
    [49, '#f87171'],
  ])('similarity %d is %s', (pct, colour) => expect(similarityColour(pct)).toBe(colour));
});

describe('phoneme breakdown', () => {
  const word = (text: string, phonemes: PhonemeScore[]): BreakdownWord => ({ text, phonemes, expected_word: null, align_confidence: null });
  it('scores each word by its phonemes and names the weakest', () => {
    expect(
      scoredWords([
        word('think', [phonemeRecord({ expected_ipa: 'θ', accuracy: 40, tip: 'Tongue between the teeth' }), phonemeRecord({ expected_ipa: 'ɪ', accuracy: 90 }), phonemeRecord({ expected_ipa: 'ŋk', accuracy: 81 })]),
        word('so', []),
        word('', [phonemeRecord({ accuracy: 10 })]),
      ]),
    ).toEqual([
      { text: 'think', score: 70, weakest: { ipa: 'θ', accuracy: 40, tip: 'Tongue between the teeth' } },
      { text: 'so', score: null, weakest: null },
    ]);
    expect(scoredWords(undefined)).toEqual([]);
  });
});
