import { describe, expect, it, vi } from 'vitest';
import { createReporter, cspText, rejectionText, uncaughtText } from './reporter';

describe('front-end error reports', () => {
  it('sends one of fifty-one identical reports and fifty of fifty-one different ones', () => {
    const same = vi.fn(async () => null);
    const r1 = createReporter(same);
    for (let i = 0; i < 51; i++) r1('Uncaught: x');
    expect(same).toHaveBeenCalledTimes(1);
    const diff = vi.fn(async () => null);
    const r2 = createReporter(diff);
    for (let i = 0; i < 51; i++) r2(`Uncaught: ${i}`);
    expect(diff).toHaveBeenCalledTimes(50);
  });

  it('drops only a repeat of the report just sent and ignores send failures', () => {
    const send = vi.fn(async () => Promise.reject('log failed'));
    const r = createReporter(send);
    r('a');
    r('b');
    r('a');
    expect(send.mock.calls.map((c) => (c as unknown[])[0])).toEqual(['a', 'b', 'a']);
  });

  it('formats each kind of failure', () => {
    expect(uncaughtText({})).toBe('Uncaught: unknown error');
    expect(uncaughtText({ message: 'boom', filename: 'app://localhost/assets/x.js', lineno: 3 })).toBe('Uncaught: boom (app://localhost/assets/x.js:3:0)');
    const err = new Error('inner');
    expect(uncaughtText({ message: 'm', error: err })).toBe(`Uncaught: m\n${err.stack}`);
    expect(rejectionText('plain')).toBe('Unhandled rejection: plain');
    expect(rejectionText({ name: 'TypeError', message: 'no' })).toBe('Unhandled rejection: TypeError: no');
    const noStack = new Error('nope');
    noStack.stack = '';
    expect(rejectionText(noStack)).toBe('Unhandled rejection: Error: nope');
    // The web view's stacks hold the frames alone: the message is still told.
    const framesOnly = new TypeError('planted');
    framesOnly.stack = '@\nrun@app://localhost/assets/index.js:1:20';
    expect(rejectionText(framesOnly)).toBe('Unhandled rejection: TypeError: planted\n@\nrun@app://localhost/assets/index.js:1:20');
    expect(rejectionText(err)).toBe(`Unhandled rejection: ${err.stack}`);
    expect(cspText({})).toBe('CSP blocked unknown target — violates unknown directive');
    expect(cspText({ blockedURI: 'https://evil.test', violatedDirective: 'connect-src', sourceFile: 'app://localhost/a.js' })).toBe(
      'CSP blocked https://evil.test — violates connect-src (from app://localhost/a.js)',
    );
  });
});
