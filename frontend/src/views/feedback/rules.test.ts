import { describe, expect, it } from 'vitest';
import type { Cue } from '../../store/types';
import { answersOf, asciiOnly, correctionCounts, correctionsOf, lessonOpening, pdfOf, reconstructionOf, reportHtml, speakingRate, type Report } from './rules';

const cue = (id: number, who: string, start: number, end: number, text: string): Cue => ({ id, start_time: start, end_time: end, text, entity_id: who }) as unknown as Cue;

describe('the answers of the learner', () => {
  // Interviewer asks, Me answers over two lines; an empty cue between two of Me's lines does not
  // split the turn; Me opens the second exchange with no question before it after Me's own turn.
  const cues = [
    cue(1, 'me', 0, 2, 'Hi there'),
    cue(2, 'iv', 2, 5, 'Where did you grow up?'),
    cue(3, 'me', 5, 8, 'I grew up in'),
    cue(4, 'me', 8, 8.5, '  '),
    cue(5, 'me', 8.5, 11, 'a small town near the sea.'),
    cue(6, 'iv', 11, 13, 'Nice.'),
    cue(7, 'iv', 13, 15, 'And now?'),
    cue(8, 'me', 15, 15, 'Now the city.'),
  ];

  it('joins turns, pairs each answer with the other speaker\'s turn before it, and rates it', () => {
    const answers = answersOf(cues, 'me');
    expect(answers.map((a) => [a.text, a.question?.text ?? null, a.cueIds, a.words, a.wpm])).toEqual([
      ['Hi there', null, [1], 2, 60],
      ['I grew up in a small town near the sea.', 'Where did you grow up?', [3, 5], 10, 100],
      ['Now the city.', 'Nice. And now?', [8], 3, 0],
    ]);
    expect(answers[1].question).toEqual({ text: 'Where did you grow up?', start: 2, end: 5 });
  });

  it.each([
    [10, 6, 100],
    [7, 3, 140],
    [5, 0, 0],
    [5, -1, 0],
  ])('%i words in %is speak at %i wpm', (words, secs, wpm) => expect(speakingRate(words, secs)).toBe(wpm));
});

describe('what is read from the reply', () => {
  const reply = [
    '### Corrections',
    '- "in" → "on"',
    '- **"a"** → "the"',
    '',
    '### Reconstruction',
    '**"I grew up in a small seaside town."**',
    '### Rephrasings',
    '- Something else',
  ].join('\n');

  it('takes the reconstruction without quotes and bold, and counts the corrections', () => {
    expect(reconstructionOf(reply)).toBe('I grew up in a small seaside town.');
    expect(correctionsOf(reply)).toHaveLength(2);
    expect(correctionsOf('### Corrections\n- None\n### Reconstruction\nok')).toEqual([]);
    expect(reconstructionOf('### Corrections\n- None')).toBeNull();
  });

  it('opens the lesson with the version in double quotes, or asks to read the answer back', () => {
    expect(lessonOpening('I grew up by the sea.')).toBe(
      `Let's polish your answer. A more natural way to say it is: "I grew up by the sea.". Try saying it back to me, and tell me if anything feels tricky.`,
    );
    expect(lessonOpening(null)).toBe("Let's work on your answer together. Read it back to me and we'll polish it.");
  });
});

describe('the report', () => {
  const hostile = '<img src=x onerror=alert(1)>';
  const report: Report = {
    title: 'Talk',
    speaker: `Me ${hostile}`,
    entries: [
      {
        answer: { index: 0, text: `I said ${hostile}`, start: 0, end: 6, cueIds: [1], words: 10, wpm: 100, question: { text: 'Q & A?', start: 0, end: 1 } },
        analysis: `### Corrections\n- ${hostile}\n### Reconstruction\n<script>x</script> Better — “café”.`,
        error: null,
        score: 80,
      },
    ],
  };

  it('builds the note block from escaped text only', () => {
    const html = reportHtml(report);
    expect(html).not.toMatch(/<img|<script/);
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).toContain('Q &amp; A?');
    const doc = new DOMParser().parseFromString(html, 'text/html');
    expect([...new Set([...doc.body.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()))].sort()).toEqual(['blockquote', 'h3', 'h4', 'li', 'p', 'ul']);
  });

  it('writes a PDF of ASCII only whose cross references point at its objects', () => {
    const pdf = pdfOf(`Café — “quoted” 日本 ${'word '.repeat(400)}`);
    expect(/^[\x0a\x20-\x7e]*$/.test(pdf)).toBe(true);
    expect(pdf.startsWith('%PDF-1.4\n')).toBe(true);
    const xrefAt = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(pdf)![1]);
    expect(pdf.slice(xrefAt, xrefAt + 4)).toBe('xref');
    const offsets = [...pdf.slice(xrefAt).matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
    offsets.forEach((off, i) => expect(pdf.slice(off).startsWith(`${i + 1} 0 obj`)).toBe(true));
    for (const m of pdf.matchAll(/<< \/Length (\d+) >>\nstream\n/g)) {
      const start = m.index! + m[0].length;
      expect(pdf.slice(start + Number(m[1]), start + Number(m[1]) + 10)).toBe('\nendstream');
    }
    expect(asciiOnly('Café — “quoted” 日本')).toBe('Cafe - "quoted" ??');
  });
});

describe('the weak points of a session', () => {
  it('counts the corrections by the kind each names, grammar when none or an unknown one', () => {
    const a = '### Corrections\n- [articles] "a" → "the"\n- **[Word choice]** "do" → "make"\n- "goed" → "went"\n- [style] "x" → "y"\n### Reconstruction\nok';
    expect(correctionCounts([a, null, '### Corrections\n- None'])).toEqual({ articles: 1, 'word choice': 1, grammar: 2 });
  });
});
