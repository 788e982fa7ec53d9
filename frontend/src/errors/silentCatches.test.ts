// A failure the page catches is told to the learner (a notice through `shownError`), logged with
// `reportFrontendError`, or dropped with a one-line comment on or above the line saying why it
// cannot matter. This lists, per file, the handlers that still drop an error without a word.
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.*', '!../test/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

// Silent handlers not yet judged, by file (none are left). Lower a count (or remove a line) when
// a handler gets a notice, a log or its comment; never raise one or add a file.
const NOT_YET_JUDGED: Record<string, number> = {};

// A handler that takes no error (or one it names as unused) drops it.
const dropping = /\.catch\(\s*(?:\(\s*\)|\(\s*_\w*\s*\)|_\w*)\s*=>/;

const trailing = /(^|[\s;,)}])\/\/\s/;

// The number of silent handlers of one file's text: those without a `//` comment on their line or
// above them (one comment may stand above a run of such lines, as over the reads of a
// `Promise.all`).
export function silentHandlers(text: string): number {
  const lines = text.split('\n');
  let n = 0;
  lines.forEach((line, i) => {
    if (!dropping.test(line) || trailing.test(line)) return;
    let above = i - 1;
    while (above >= 0 && dropping.test(lines[above]) && !trailing.test(lines[above])) above -= 1;
    if (above >= 0 && lines[above].trim().startsWith('//')) return;
    n += 1;
  });
  return n;
}

function silentByFile(): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [file, text] of Object.entries(sources)) {
    const n = silentHandlers(text);
    if (n > 0) out[file.startsWith('./') ? `errors/${file.slice(2)}` : file.replace(/^\.\.\//, '')] = n;
  }
  return out;
}

describe('caught errors', () => {
  it.each([
    ['p.catch(() => {});', 1],
    ['p.catch((_e) => null);', 1],
    ['p.catch(() => undefined); // the stream ends with its own event either way', 0],
    ['// a missing title is only cosmetic\np.catch(() => {});', 0],
    ['p.catch((e) => reportFrontendError(String(e)));', 0],
    ["// optional parts\na.catch(() => null),\nb.catch(() => []),", 0],
    ["fetch('https://x').catch(() => null);", 1],
    ['p.catch((e) => setError(shownError(tr, String(e))));', 0],
  ])('%j has %i silent handlers', (text, n) => expect(silentHandlers(text)).toBe(n));

  it('no file drops more errors silently than the list allows, and the list holds no stale counts', () => {
    const found = silentByFile();
    const over = Object.entries(found).filter(([file, n]) => n > (NOT_YET_JUDGED[file] ?? 0));
    expect(over).toEqual([]);
    const stale = Object.entries(NOT_YET_JUDGED).filter(([file, n]) => (found[file] ?? 0) !== n);
    expect(stale).toEqual([]);
  });
});
