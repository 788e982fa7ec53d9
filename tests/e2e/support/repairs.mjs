// What the suite did on the learner's behalf in one test file, and what the page reported.
//
// A repair is a step the suite takes that a learner would take only because something went
// wrong: a cover closed before a click, a reading of the playhead taken again, the media
// reloaded, a key pressed again, a field edited again. Each is counted, and the file ends with
// one line, `e2e repairs: covers=N rereads=N reloads=N represses=N reedits=N`; a kind that
// occurred more than once fails the file.
//
// An error the page reports (an error record the page logged through the back end, an
// unhandled rejection or uncaught error, a console error) fails the test it appeared in unless
// the file declared it with `expectPageErrors`; an error notice closed to reach a click fails
// the step unless the test declared it with `expectNotices` or waited for it.

import fs from 'node:fs';
import { after, afterEach, beforeEach } from 'node:test';

export const kRepairKinds = ['covers', 'rereads', 'reloads', 'represses', 'reedits'];

const counts = Object.fromEntries(kRepairKinds.map((k) => [k, 0]));
let currentTest = null;

// Counts one repair of `kind` and says what it was.
export function repaired(kind, what) {
  if (!(kind in counts)) throw new Error(`no such kind of repair: ${kind}`);
  counts[kind] += 1;
  console.log(`e2e repair (${kind})${currentTest ? ` in "${currentTest}"` : ''}: ${what}`);
}

export const repairCounts = () => ({ ...counts });

export const repairLine = (c = counts) => `e2e repairs: ${kRepairKinds.map((k) => `${k}=${c[k]}`).join(' ')}`;

// The kinds that occurred more than once.
export const repairsPastOne = (c = counts) => kRepairKinds.filter((k) => c[k] > 1);

// Error notices a test expects, as RegExps or exact texts; cleared when the test ends.
const expectedNotices = [];

export function expectNotices(...texts) {
  expectedNotices.push(...texts);
}

const matches = (text, want) => (want instanceof RegExp ? want.test(text) : text === want);

export const noticeExpected = (text) => expectedNotices.some((want) => matches(text, want));

// Page errors the file expects, as RegExps or texts contained in the record.
const expectedErrors = [];

export function expectPageErrors(...patterns) {
  expectedErrors.push(...patterns);
}

// The page errors in `lines` (the program's output), each as its text. The back end writes what
// the page reports at error level under the target "webview"; the web view writes a console
// message of level error as "CONSOLE ERROR <text>" (console.error) or "CONSOLE <source> ERROR
// <text>" (a script error, an unhandled rejection, a failed load), after the page's address.
export function pageErrorsIn(lines) {
  const out = [];
  for (const line of lines) {
    const logged = line.match(/^\[[^\]]*\]\[[^\]]*\]\[webview\]\[ERROR\] (.*)$/);
    if (logged) out.push(logged[1]);
    else if (/\bCONSOLE (?:(?!(?:LOG|WARN|DEBUG|INFO) )[A-Z-]+ )?ERROR\b/.test(line)) out.push(line.trim());
  }
  return out;
}

export const errorExpected = (text) =>
  expectedErrors.some((want) => (want instanceof RegExp ? want.test(text) : text.includes(want)));

// The program outputs watched for page errors, each with how far it has been read.
const outputs = new Map();

// Watches `file` (a program's output, appended to by later starts) from its present end on.
export function watchOutput(file) {
  if (outputs.has(file)) return;
  let size = 0;
  try {
    size = fs.statSync(file).size;
  } catch {
    // Not written yet: read from its start.
  }
  outputs.set(file, { offset: size, rest: '' });
}

// The whole lines written to the watched outputs since the last call.
function newLines() {
  const lines = [];
  for (const [file, at] of outputs) {
    let text = '';
    try {
      const fd = fs.openSync(file, 'r');
      try {
        const size = fs.fstatSync(fd).size;
        if (size < at.offset) at.offset = 0;
        const buf = Buffer.alloc(size - at.offset);
        fs.readSync(fd, buf, 0, buf.length, at.offset);
        at.offset = size;
        text = at.rest + buf.toString('utf8');
      } finally {
        fs.closeSync(fd);
      }
    } catch {
      continue;
    }
    const parts = text.split('\n');
    at.rest = parts.pop();
    lines.push(...parts);
  }
  return lines;
}

// The page errors written to the watched outputs since the last call, each as { text, expected }.
export function readPageErrors() {
  return pageErrorsIn(newLines()).map((text) => ({ text, expected: errorExpected(text) }));
}

// The page errors written since the last check that no test expects, as one text (or null).
function unexpectedPageErrors(where) {
  const unexpected = readPageErrors().filter((e) => !e.expected).map((e) => e.text);
  if (!unexpected.length) return null;
  return `the page reported ${unexpected.length === 1 ? 'an error' : `${unexpected.length} errors`} ${where}:\n${unexpected.join('\n')}`;
}

beforeEach((t) => {
  currentTest = t.name;
});

afterEach((t) => {
  expectedNotices.length = 0;
  currentTest = null;
  const errors = unexpectedPageErrors(`during "${t.name}" (or just before it)`);
  if (errors) throw new Error(errors);
});

after(() => {
  console.log(repairLine());
  // The rest of the outputs, written while the file's programs ended.
  const failures = [unexpectedPageErrors('at the end of the file')];
  const past = repairsPastOne();
  if (past.length) failures.push(`repairs past one: ${past.map((k) => `${k}=${counts[k]}`).join(', ')}`);
  const failed = failures.filter(Boolean);
  if (failed.length) throw new Error(failed.join('\n'));
});
