import { describe, expect, it } from 'vitest';
import type { Cue, MediaItem } from '../../store/types';
import type { Answer, FeedbackRequest } from './rules';
import { answersIn, initialSession, mediaSource, reportBaseName, reportOf, sessionReducer, sessionView, type SessionEvent, type SessionState } from './feedbackModel';

const cue = (id: number, who: string, start: number, end: number, text: string) => ({ id, start_time: start, end_time: end, text, entity_id: who }) as unknown as Cue;
const cues = [cue(1, 'iv', 0, 2, 'Where do you live?'), cue(2, 'me', 2, 5, 'I live at Seoul now.'), cue(3, 'iv', 5, 6, 'Why?'), cue(4, 'me', 6, 8, 'Work and family.')];
const req: FeedbackRequest = { videoId: 5, cueIds: [1, 2, 3, 4], speakerId: 'me', speakerName: 'Me' };
const answers: Answer[] = answersIn(cues, req);
const REPLY = '### Corrections\n- "at" → "in"\n### Reconstruction\nI live in Seoul now.';
const analysed = (index: number, over: Partial<{ analysis: string | null; error: string | null; score: number | null }> = {}): SessionEvent => ({
  type: 'answerAnalysed',
  index,
  analysis: REPLY,
  error: null,
  score: null,
  ...over,
});
const start = initialSession(cues);
const after = (events: SessionEvent[], from: SessionState = start) => events.reduce(sessionReducer, from);
const begun: SessionEvent[] = [{ type: 'analysisStarted', answers }, { type: 'analysing', index: 0 }];
const finished: SessionEvent[] = [...begun, analysed(0, { score: 70 }), { type: 'analysing', index: 1 }, analysed(1), { type: 'analysisDone' }];
const view = (events: SessionEvent[]) => {
  const s = after(events);
  return sessionView(s, reportOf(s, req, 'Talk'));
};

describe('the feedback session’s state', () => {
  it('reads the lines the store does not hold', () => {
    expect(initialSession(null).cues).toBeNull();
    expect(after([{ type: 'cuesLoaded', cues }], initialSession(null)).cues).toBe(cues);
  });

  it.each<[string, SessionEvent[], Partial<SessionState>]>([
    // The run
    ['the run lists every answer unanalysed and works on the first', begun, { running: 0, entries: answers.map((answer) => ({ answer, analysis: null, error: null, score: null })) }],
    [
      'an answer shows as soon as its reply is in',
      [...begun, analysed(0, { score: 70 }), { type: 'analysing', index: 1 }],
      { running: 1, entries: [{ answer: answers[0], analysis: REPLY, error: null, score: 70 }, { answer: answers[1], analysis: null, error: null, score: null }] },
    ],
    [
      'a failed analysis says why in its place and the others go on',
      [...begun, analysed(0, { analysis: null, error: 'No LLM model found' }), { type: 'analysing', index: 1 }, analysed(1)],
      { entries: [{ answer: answers[0], analysis: null, error: 'No LLM model found', score: null }, { answer: answers[1], analysis: REPLY, error: null, score: null }] },
    ],
    ['the run ends once every answer is in', finished, { running: null }],
    // The findings
    [
      'five weak points show, the first ones',
      [{ type: 'weakPointsFound', weak: ['a', 'b', 'c', 'd', 'e', 'f'].map((category) => ({ category, total: 1 })) }],
      { weak: ['a', 'b', 'c', 'd', 'e'].map((category) => ({ category, total: 1 })) },
    ],
    ['the strategy shows as being written', [{ type: 'strategyAsked' }], { strategy: { text: null, error: null, running: true } }],
    ['then as written', [{ type: 'strategyAsked' }, { type: 'strategyWritten', text: '1. Use in.' }], { strategy: { text: '1. Use in.', error: null, running: false } }],
    ['or with why it could not be', [{ type: 'strategyAsked' }, { type: 'strategyFailed', error: 'rate limited' }], { strategy: { text: null, error: 'rate limited', running: false } }],
    // The learner's steps
    ['Next shows the following answer', [...finished, { type: 'nextAnswer' }], { current: 1 }],
    ['Next on the last answer stays there', [...finished, { type: 'nextAnswer' }, { type: 'nextAnswer' }], { current: 1 }],
    ['an export shows the session busy until it ends', [...finished, { type: 'actionStarted' }], { busy: true }],
    ['a kept version stays kept after its save ends', [...finished, { type: 'actionStarted' }, { type: 'expressionKept', text: 'I live in Seoul now.' }, { type: 'actionEnded' }], { busy: false, kept: new Set(['I live in Seoul now.']) }],
    ['the audio shows as rebuilt until it is done', [{ type: 'rebuildStarted' }], { rebuilding: true }],
    ['a failed rebuild ends it too', [{ type: 'rebuildStarted' }, { type: 'rebuildEnded' }], { rebuilding: false }],
  ])('%s', (_what, events, want) => expect(after(events)).toMatchObject(want));

  it.each<[string, SessionEvent[], SessionEvent]>([
    ['Next with no answers', [], { type: 'nextAnswer' }],
    ['the end of a run already ended', finished, { type: 'analysisDone' }],
    ['a version kept again', [{ type: 'expressionKept', text: 'x' }], { type: 'expressionKept', text: 'x' }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(sessionReducer(s, event)).toBe(s);
  });

  it.each<[string, SessionEvent[], Partial<ReturnType<typeof sessionView>>]>([
    ['before the run nothing can be saved', [], { entry: undefined, done: false, hasNext: false }],
    ['while it runs nothing can be saved', begun, { done: false, hasNext: true, version: null }],
    ['once it ends the report can be saved', finished, { done: true, version: 'I live in Seoul now.', summary: { avgScore: 70, avgWpm: 95, corrections: 2 } }],
    ['the last answer has no next', [...finished, { type: 'nextAnswer' }], { hasNext: false, entry: expect.objectContaining({ answer: answers[1] }) }],
  ])('%s', (_what, events, want) => expect(view(events)).toMatchObject(want));

  it.each<[string, Partial<MediaItem> | null, string]>([
    ['the activated file of the selected item', { id: 5, path: '/m/a.mp4', activated_path: '/m/b.mp4' }, '/m/b.mp4'],
    ['its file', { id: 5, path: '/m/a.mp4', activated_path: null }, '/m/a.mp4'],
    ['none for another item', { id: 6, path: '/m/a.mp4' }, ''],
    ['none with no item', null, ''],
  ])('the conversation is cut from %s', (_what, media, want) => expect(mediaSource(media as MediaItem | null, 5)).toBe(want));

  it.each([
    ['Talk: part 1/2', 'Talk_ part 1_2'],
    ['  .hidden. ', 'hidden'],
    ['', 'feedback'],
    ['...', 'feedback'],
  ])('the exports of %j are named from %j', (title, want) => expect(reportBaseName(title)).toBe(want));
});
