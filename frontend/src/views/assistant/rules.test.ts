import { describe, expect, it } from 'vitest';
import { answerMarkdown, baseFace, eyeOffset, eyesFollow, indexSucceeded, reactionForNotice, regeneration, type FaceInputs } from './rules';

const f = (o: Partial<FaceInputs>): FaceInputs => ({ listening: false, answering: false, streaming: false, open: true, idleMs: 0, ...o });

describe('the face', () => {
  it.each([
    [f({ listening: true, answering: true, streaming: true }), 'listening'],
    [f({ answering: true, streaming: true }), 'talking'],
    [f({ answering: true }), 'thinking'],
    [f({ open: false, idleMs: 4000 }), 'sleepy'],
    [f({ open: false, idleMs: 3999 }), 'idle'],
    [f({ open: true, idleMs: 60000 }), 'idle'],
  ])('base state %#', (inputs, state) => expect(baseFace(inputs)).toBe(state));

  it('reacts to each kind of notice', () => {
    expect(['error', 'success', 'reward', 'info'].map((k) => reactionForNotice(k as never))).toEqual(['oops', 'happy', 'happy', 'nudge']);
  });

  it('keeps the eyes still in the quiet and busy states and under reduced motion', () => {
    expect(['idle', 'listening', 'hop', 'nudge'].every((s) => eyesFollow(s as never, false))).toBe(true);
    expect(['thinking', 'sleepy', 'happy', 'oops', 'talking'].some((s) => eyesFollow(s as never, false))).toBe(false);
    expect(eyesFollow('idle', true)).toBe(false);
  });

  it('looks towards the pointer, fully from four face widths away', () => {
    const face = { x: 100, y: 100, width: 40 };
    expect(eyeOffset({ x: 300, y: 100 }, face)).toEqual({ x: 9, y: 0 });
    expect(eyeOffset({ x: 100, y: -100 }, face)).toEqual({ x: 0, y: -6 });
    const near = eyeOffset({ x: 180, y: 100 }, face);
    expect(near.x).toBeCloseTo(4.5);
    expect(eyeOffset({ x: 100, y: 100 }, face)).toEqual({ x: 0, y: 0 });
  });
});

describe('indexing', () => {
  it.each([
    [{ indexed: 3, errors: 0 }, true],
    [{ skipped: 12 }, true],
    [{ indexed: 0, errors: 5 }, false],
    [{ indexed: 2, errors: 1 }, false],
    [{}, false],
    [null, false],
  ])('%j counts as remembered: %s', (r, ok) => expect(indexSucceeded(r)).toBe(ok));
});

describe("an answer's line breaks", () => {
  it.each([
    ['a single break is hard', 'one\ntwo', 'one  \ntwo'],
    ['a paragraph break stays', 'one\n\ntwo', 'one\n\ntwo'],
    ['three or more breaks become two', 'one\n\n\n\ntwo', 'one\n\ntwo'],
    ['line-break tags in any case and form', 'a<br>b<BR/>c<br />d<Br >e', 'a  \nb  \nc  \nd  \ne'],
    ['tags in a row count as breaks', 'a<br><br><br>b', 'a\n\nb'],
    ['a tag with attributes', 'a<br class="x">b<BR data-x=1 />c', 'a  \nb  \nc'],
    ['Windows line ends', 'one\r\ntwo\rthree', 'one  \ntwo  \nthree'],
    ['list items', 'Steps:\n- one\n- two', 'Steps:  \n- one  \n- two'],
    ['a fenced block is left as written', 'Run:\n```sh\nls\necho a<br>b\n\n\n\nx\n```\nThen\nsee', 'Run:\n```sh\nls\necho a<br>b\n\n\n\nx\n```\nThen  \nsee'],
    ['a fence left open runs to the end', 'Code:\n~~~\na\nb', 'Code:\n~~~\na\nb'],
    ['a longer fence holds a shorter one', '````\n```\nin\n```\n````\nout\nend', '````\n```\nin\n```\n````\nout  \nend'],
    ['a fence closes only with its own character', '```\na\n~~~\nb\n```\nc\nd', '```\na\n~~~\nb\n```\nc  \nd'],
    ['a code span is left as written', 'Use `a<br>b`\nor ``x `y` z``', 'Use `a<br>b`  \nor ``x `y` z``'],
    ['an unmatched backtick is text', 'a ` b<br>c', 'a ` b  \nc'],
    ['a code span does not cross a paragraph', '`a\n\nb<br>c`', '`a\n\nb  \nc`'],
  ])('%s', (_name, text, want) => expect(answerMarkdown(text)).toBe(want));
});

describe('regenerating the last answer', () => {
  const u = (content: string) => ({ role: 'user', content });
  const a = (content: string) => ({ role: 'assistant', content });
  it.each([
    ['one question and its answer', [u('q'), a('x')], { keep: 1, question: 'q' }],
    ['the last of several', [u('q1'), a('x'), u('q2'), a('y')], { keep: 3, question: 'q2' }],
    ['an answer after the panel’s own message', [u('q'), a('x'), a('⚠️ failed')], { keep: 1, question: 'q' }],
    ['a question not answered yet', [u('q1'), a('x'), u('q2')], null],
    ['only the panel’s own message', [a('The model was not found.')], null],
    ['an empty chat', [], null],
  ])('%s', (_name, messages, want) => expect(regeneration(messages)).toEqual(want));
});
