import { describe, expect, it } from 'vitest';
import { applyRating, checkTypedAnswer, dropCard, intervalLabel, readQueueCounts, readStudyItem, releaseDue, sessionPhase, startSession, type StudyItem } from './study';

const item = (cardId: string, learningState = 'New', dueAtMs: number | null = null): StudyItem => ({ kind: 'vocab', cardId, learningState, currentStepIndex: 0, dueAtMs });

describe('study session', () => {
  it('holds back cards in a short step that are not due yet, soonest first', () => {
    const s = startSession([item('a'), item('b', 'Learning', 3000), item('c', 'Relearning', 2000), item('d', 'Review', 9000), item('e', 'Learning', 500)], 1000);
    expect(s.queue.map((q) => q.cardId)).toEqual(['a', 'd', 'e']);
    expect(s.waiting.map((q) => q.cardId)).toEqual(['c', 'b']);
  });

  it('an Again in a learning step comes back once due and the session only ends when nothing waits', () => {
    let s = startSession([item('a'), item('b')], 0);
    s = applyRating(s, 'Easy', { learningState: 'Review', currentStepIndex: 0, dueAtMs: 10 ** 12 });
    s = applyRating(s, 'Again', { learningState: 'Learning', currentStepIndex: 0, dueAtMs: 60_000 });
    expect(sessionPhase(s)).toBe('waiting');
    expect(sessionPhase(releaseDue(s, 59_999))).toBe('waiting');
    s = releaseDue(s, 60_000);
    expect(s.queue.map((q) => [q.cardId, q.dueAtMs])).toEqual([['b', 60_000]]);
    s = applyRating(s, 'Good', { learningState: 'Review', currentStepIndex: 0, dueAtMs: 10 ** 12 });
    expect(sessionPhase(s)).toBe('complete');
    expect(s.counts).toEqual({ total: 3, Again: 1, Hard: 0, Good: 1, Easy: 1 });
  });

  it('drops a card from the queue and the waiting list', () => {
    const s = dropCard(startSession([item('a'), item('b', 'Learning', 5000)], 0), 'b');
    expect([s.queue.length, s.waiting.length]).toEqual([1, 0]);
  });

  it('reads queue items of both shapes and drops unusable ones', () => {
    expect(readStudyItem({ kind: 'vocab', card: { cardId: 'v1', learningState: 'Learning', dueAtMs: 5, targetWord: 'x' } })).toMatchObject({ cardId: 'v1', learningState: 'Learning', dueAtMs: 5 });
    expect(readStudyItem({ kind: 'dictation', cardId: 's1', text: 'one two' })).toMatchObject({ kind: 'dictation', cardId: 's1', text: 'one two' });
    expect(readStudyItem({ kind: 'other', cardId: 'x' })).toBeNull();
    expect(readStudyItem({ kind: 'vocab', card: {} })).toBeNull();
  });

  it('reads the queue counts as pending and total', () => {
    expect(readQueueCounts([3, 12])).toEqual({ pending: 3, total: 12 });
    expect(readQueueCounts(null)).toEqual({ pending: 0, total: 0 });
  });
});

describe('interval labels', () => {
  it.each([
    [59_999, '<1m'],
    [60_000, '1m'],
    [600_000, '10m'],
    [3 * 3_600_000, '3h'],
    [259_200_000, '3d'],
    [604_800_000, '7d'],
    [60 * 86_400_000, '2mo'],
    [365 * 86_400_000, '1y'],
  ])('%d ms reads %s', (ms, label) => expect(intervalLabel(ms)).toBe(label));
});

describe('typed answers', () => {
  it.each([
    ['', 'running', 'run', 'empty'],
    ['  Running ', 'running', 'run', 'right'],
    ['runs', 'running', 'run', 'form'],
    ['run', 'running', 'run', 'form'],
    ['walk', 'running', 'run', 'wrong'],
    ['ephemeral', 'ephemeral', null, 'right'],
  ] as const)('%j for %s reads %s', (typed, target, citation, verdict) => expect(checkTypedAnswer(typed, target, citation)).toBe(verdict));
});
