import { describe, expect, it } from 'vitest';
import type { Cue } from '../../store/types';
import { answersOf, asciiOnly, conversationPieces, correctionCounts, correctionsOf, lessonOpening, pdfOf, reconstructionOf, reportHtml, speakingRate, strategyMessages, type Answer, type Report } from './rules';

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

describe('what the session builds from its answers', () => {
  const answer = (index: number, start: number, end: number, question: [number, number] | null, text = 'An answer.'): Answer => ({
    index,
    text,
    start,
    end,
    cueIds: [index],
    words: 2,
    wpm: 120,
    question: question ? { text: 'Q?', start: question[0], end: question[1] } : null,
  });

  it('cuts the conversation audio in the order spoken, each stretch once', () => {
    const cases: [string, Answer[], [number, number][]][] = [
      ['question then answer', [answer(0, 3, 6, [1, 3])], [[1000, 3000], [3000, 6000]]],
      ['given out of order', [answer(1, 8, 10, [6, 8]), answer(0, 3, 6, [1, 3])], [[1000, 3000], [3000, 6000], [6000, 8000], [8000, 10000]]],
      ['an opening without a question', [answer(0, 0.5, 2.25, null)], [[500, 2250]]],
      ['a question overlapping the answer before', [answer(0, 1, 4, null), answer(1, 5, 7, [3.5, 5])], [[1000, 4000], [4000, 5000], [5000, 7000]]],
      ['two answers after one question', [answer(0, 2, 3, [0, 2]), answer(1, 3, 4, [0, 2])], [[0, 2000], [2000, 3000], [3000, 4000]]],
    ];
    for (const [what, answers, ranges] of cases) {
      const pieces = conversationPieces('/m/talk.mp4', answers);
      expect(pieces.map((p) => [p.start_ms, p.end_ms]), what).toEqual(ranges);
      expect(pieces.every((p) => p.source_path === '/m/talk.mp4' && !p.whole), what).toBe(true);
    }
  });

  it('asks for a strategy from the corrections and what keeps coming back, and for none without an analysis', () => {
    const entries = [
      { answer: answer(0, 3, 6, [1, 3], 'I live at Seoul.'), analysis: '### Corrections\n- [prepositions] "at Seoul" → "in Seoul"', error: null, score: null },
      { answer: answer(1, 8, 10, [6, 8], 'Work.'), analysis: null, error: 'No model', score: null },
    ];
    const [system, user] = strategyMessages('Me', entries, ['"at home" → "at home now"']) ?? [];
    expect(system.role).toBe('system');
    expect(user.content).toBe(
      [
        'Speaker: Me',
        'Answers: 2 · avg wpm 120',
        '- Answer 1: "I live at Seoul." — [prepositions] "at Seoul" → "in Seoul"',
        'Recurring mistakes across sessions: "at home" → "at home now"',
      ].join('\n'),
    );
    expect(strategyMessages('Me', [entries[1]])).toBeNull();
  });
});
