// No function of the page passes 250 lines, so that a reader can take in a view's rules at once.
// The functions that still do are listed below with their sizes; the list only shrinks. A listed
// function fails the check when it grows, and when it shrinks without its number being lowered
// (or, under the mark, without its line going); any other function fails it when it passes the
// mark. Every function counts, arrow functions and methods included, from the line of its first
// token to the line of its last, comments above it left out.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts', '!./**/*.test.tsx', '!./**/*.d.ts', '!./**/test/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

const MARK = 250;

// "file name" -> lines. Lower a number when its function shrinks; take the line out once the
// function is at the mark or under it. Never raise one or add a line.
const STILL_LONGER: Record<string, number> = {};

export interface FunctionSize {
  name: string;
  line: number;
  lines: number;
}

// The functions of one module with their sizes. A function without a name of its own takes the
// name of the variable it is assigned to, directly or through one call (`memo(() => …)`).
export function functionSizes(fileName: string, source: string): FunctionSize[] {
  const sf = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, true, fileName.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const out: FunctionSize[] = [];
  const nameOf = (n: ts.FunctionLikeDeclaration): string => {
    if (n.name) return n.name.getText(sf);
    const p = n.parent;
    if (ts.isVariableDeclaration(p)) return p.name.getText(sf);
    if (ts.isCallExpression(p) && ts.isVariableDeclaration(p.parent)) return p.parent.name.getText(sf);
    return '(anonymous)';
  };
  const visit = (n: ts.Node) => {
    if (ts.isFunctionDeclaration(n) || ts.isArrowFunction(n) || ts.isFunctionExpression(n) || ts.isMethodDeclaration(n)) {
      const first = sf.getLineAndCharacterOfPosition(n.getStart(sf)).line;
      const last = sf.getLineAndCharacterOfPosition(n.getEnd()).line;
      out.push({ name: nameOf(n), line: first + 1, lines: last - first + 1 });
    }
    ts.forEachChild(n, visit);
  };
  visit(sf);
  return out;
}

// What is wrong between the functions found over the mark and the list, one sentence each.
export function judgeSizes(found: Record<string, number>, listed: Record<string, number>): string[] {
  const problems: string[] = [];
  for (const [key, lines] of Object.entries(found)) {
    const was = listed[key];
    if (was == null) problems.push(`${key} passes ${MARK} lines (${lines}): split it`);
    else if (lines > was) problems.push(`${key} grew from ${was} to ${lines} lines`);
    else if (lines < was) problems.push(`${key} is down to ${lines} lines: lower its number from ${was}`);
  }
  for (const [key, was] of Object.entries(listed)) {
    if (!(key in found)) problems.push(`${key} (listed at ${was}) is no longer over ${MARK} lines or is gone: take its line out`);
  }
  return problems;
}

// The page's functions over the mark, by "file name"; a second one of the same name in a file
// is told apart by its line.
function overTheMark(): Record<string, number> {
  const found: Record<string, number> = {};
  for (const [path, source] of Object.entries(sources)) {
    const file = path.replace(/^\.\//, '');
    for (const f of functionSizes(file, source)) {
      if (f.lines <= MARK) continue;
      const key = `${file} ${f.name}`;
      found[key in found ? `${key}:${f.line}` : key] = f.lines;
    }
  }
  return found;
}

describe('the size of the page’s functions', () => {
  it('counts each kind of function from its first token to its last line', () => {
    const source = [
      '// a comment above is not counted',
      'export function declared() {',
      '  const inner = (a: number) =>',
      '    a + 1;',
      '  return inner(1);',
      '}',
      'const Memo = memo(function () {',
      '  return null;',
      '});',
      'class A {',
      '  method() {}',
      '}',
      'list.map((x) => x);',
    ].join('\n');
    expect(functionSizes('case.tsx', source)).toEqual([
      { name: 'declared', line: 2, lines: 5 },
      { name: 'inner', line: 3, lines: 2 },
      { name: 'Memo', line: 7, lines: 3 },
      { name: 'method', line: 11, lines: 1 },
      { name: '(anonymous)', line: 13, lines: 1 },
    ]);
  });

  it.each([
    ['the list as found', { 'a.ts f': 300 }, { 'a.ts f': 300 }, []],
    ['a new function past the mark', { 'a.ts f': 300, 'b.tsx G': 251 }, { 'a.ts f': 300 }, ['b.tsx G passes 250 lines (251): split it']],
    ['a listed function grown', { 'a.ts f': 301 }, { 'a.ts f': 300 }, ['a.ts f grew from 300 to 301 lines']],
    ['a listed function shrunk', { 'a.ts f': 280 }, { 'a.ts f': 300 }, ['a.ts f is down to 280 lines: lower its number from 300']],
    ['a listed function at the mark', {}, { 'a.ts f': 300 }, ['a.ts f (listed at 300) is no longer over 250 lines or is gone: take its line out']],
  ])('judges %s', (_what, found, listed, problems) => expect(judgeSizes(found, listed)).toEqual(problems));

  it('holds the page’s functions to the list', () => {
    // The glob reaches every module: a pattern that matched nothing would pass silently.
    expect(Object.keys(sources).length).toBeGreaterThan(100);
    expect(judgeSizes(overTheMark(), STILL_LONGER)).toEqual([]);
  });
});
