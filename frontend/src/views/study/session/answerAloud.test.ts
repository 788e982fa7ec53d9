import { describe, expect, it } from 'vitest';

import type { LlmAnswer } from '../../../api/vocabulary';
import { answerText } from './answerAloud';

const answer = (over: Partial<LlmAnswer> = {}): LlmAnswer => ({
  definition: 'To arrive after the expected time.',
  contextualMeaning: 'She came after the meeting began.',
  exampleSentences: ['He was late again.', 'Late trains annoy everyone.'],
  categories: ['work'],
  verdict: null,
  spokenAnswer: 'Arriving after the time.',
  ...over,
});

describe('answerText', () => {
  it.each<[string, unknown, string]>([
    [
      'the record the command answers',
      answer(),
      'To arrive after the expected time.\nShe came after the meeting began.\nHe was late again.\nLate trains annoy everyone.',
    ],
    [
      'a judged spoken attempt adds its rationale and correction',
      answer({
        contextualMeaning: '',
        exampleSentences: [],
        verdict: { judgment: 'Partial', rationale: 'Close, but it is about time.', suggestedCorrection: 'arriving after the time' },
      }),
      'To arrive after the expected time.\nClose, but it is about time.\narriving after the time',
    ],
    [
      'blank parts are left out and the rest trimmed',
      answer({ definition: '  Late.  ', contextualMeaning: ' ', exampleSentences: ['', ' Too late. '], verdict: { judgment: 'Correct', rationale: 'Right.', suggestedCorrection: null } }),
      'Late.\nToo late.\nRight.',
    ],
    ['no cached answer', null, ''],
    ['a text is not the record', 'An answer.', ''],
    ['an array is not the record', ['Late.'], ''],
    ['a record of other keys', { answer: 'Late.' }, ''],
    ['fields of the wrong kind', { definition: 3, exampleSentences: 'Late.', verdict: 'Correct' }, ''],
  ])('%s', (_label, value, text) => {
    expect(answerText(value)).toBe(text);
  });
});
