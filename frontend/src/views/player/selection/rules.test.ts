import { describe, expect, it } from 'vitest';
import type { Cue, Entity } from '../../../store/types';
import { plainText, prepAnswers, prepSectionHtml, replyHtml, speakersIn } from './rules';

const cue = (id: number, who: string | null, text: string): Cue => ({ id, start_time: id, end_time: id + 1, text, speaker: who }) as unknown as Cue;
const entities = [{ id: 'e_a', name: 'Ann' }, { id: 'e_b', name: 'Bo' }] as unknown as Entity[];
const cues = [cue(1, 'e_a', 'Why did you move?'), cue(2, 'e_b', 'For work.'), cue(3, 'e_b', 'And the sea, mostly.'), cue(4, 'e_a', 'Nice.'), cue(5, 'e_b', 'Yes.'), cue(6, null, 'Applause')];

describe('the selection as text', () => {
  it('writes one paragraph per turn, labelled or not, and counts turns and words', () => {
    expect(plainText(cues, entities, true)).toEqual({
      text: 'Ann: Why did you move?\n\nBo: For work. And the sea, mostly.\n\nAnn: Nice.\n\nBo: Yes.\n\nApplause',
      turns: 5,
      words: 13,
    });
    expect(plainText(cues, entities, false).text.startsWith('Why did you move?\n\nFor work.')).toBe(true);
    expect(speakersIn(cues, entities)).toEqual([{ id: 'e_a', name: 'Ann' }, { id: 'e_b', name: 'Bo' }]);
  });
});

describe('the PREP & 5W1H review', () => {
  it('takes only answers of at least four words, with the turn before as the question', () => {
    expect(prepAnswers(cues, 'e_b').map((a) => [a.text, a.question?.text])).toEqual([['For work. And the sea, mostly.', 'Why did you move?']]);
    expect(prepAnswers(cues, 'e_a').map((a) => a.question?.text ?? null)).toEqual([null]);
  });

  it('turns the reply into note markup with no markup of its own', () => {
    expect(replyHtml('# Top\n### Summary\nA **bold** <b>claim</b>\n- one\n* two\n\nend')).toBe(
      '<h3>Top</h3><h4>Summary</h4><p>A <strong>bold</strong> &lt;b&gt;claim&lt;/b&gt;</p><ul><li>one</li><li>two</li></ul><p>end</p>',
    );
    const long = 'x'.repeat(400);
    const html = prepSectionHtml(2, { ...prepAnswers(cues, 'e_b')[0], text: long }, '');
    expect(html).toContain(`A: ${'x'.repeat(320)}…</p>`);
    expect(html.startsWith('<h3>Answer 2</h3>')).toBe(true);
  });
});
