// The page is built in floors, lowest first; a module imports from its own floor and the floors
// below it, never from a floor above. The imports that still go the wrong way are listed below,
// each with its reason; the list only shrinks: a new one fails the check, and so does a listed one
// that no longer occurs. No two modules import each other, directly or round a longer circle, but
// for the circles cut by one import listed below, with its reason, on a list that only shrinks too.
// Every import counts: type-only ones, re-exports and `import()` alike; the tests and their
// fixtures are left out, since they stand beside the floors, not on them.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob(['./**/*.ts', './**/*.tsx', '!./**/*.test.ts', '!./**/*.test.tsx', '!./**/*.d.ts', '!./test/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

// Lowest first. A folder not named here has no floor and fails the check, so a new folder must be
// given its place.
const FLOORS: string[][] = [
  ['i18n', 'bridge'],
  ['store'],
  ['api'],
  ['shared', 'icons.ts'],
  ['keyboard', 'auth', 'errors'],
  ['settings', 'companions'],
  ['views'],
  ['app', 'main.tsx'],
];

// "file -> imported module" -> why it may stay. Take a line out when its import goes; never add one.
const WRONG_WAY: Record<string, string> = {
  // On purpose, and to stay: the chosen language is the learner's setting, kept in the store.
  'i18n/useT -> store/index': 'a drawn text follows the chosen language, which the store holds',
  'i18n/useDocumentLang -> store/index': "the document's lang attribute follows the chosen language, which the store holds",
  // The slices call the back end through its clients, made over the store's invoke.
  'store/appStore -> api/index': "the store makes the back end's clients over the invoke it is given",
  'store/slices/context -> api/index': "a slice is handed the back end's clients, typed as the clients are",
  'store/conversations -> api/index': 'the stored conversations are read and written through their client',
  'store/speakerCache -> api/index': "the speaker cache fills itself through the speakers' client",
  'store/studySettings -> api/index': "the card voice and the daily limits are written through their clients",
};

// "file -> imported module" that closes a circle -> why it may stay. The check cuts these imports
// and finds no circle left.
const CIRCLE_CUTS: Record<string, string> = {
  'store/slices/context -> store/appStore':
    "a slice reads and patches the whole state, and the whole state is the slices' sum: a circle of types only, which the compiler reads as one",
};

// The place of a module on the floors: its first folder, or its own name at the root.
export function placeOf(module: string): string {
  const slash = module.indexOf('/');
  return slash < 0 ? module : module.slice(0, slash);
}

export function floorOf(module: string): number {
  const place = placeOf(module);
  const root = FLOORS.findIndex((f) => f.includes(place) || f.includes(`${place}.ts`) || f.includes(`${place}.tsx`));
  return root;
}

// The module specifiers a source imports, in order: static imports and re-exports (type-only ones
// too), `import()` calls and `import('…')` types. Text in comments and strings is not read.
export function importsOf(fileName: string, source: string): string[] {
  const sf = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, true, fileName.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const out: string[] = [];
  const visit = (n: ts.Node) => {
    if ((ts.isImportDeclaration(n) || ts.isExportDeclaration(n)) && n.moduleSpecifier && ts.isStringLiteral(n.moduleSpecifier)) {
      out.push(n.moduleSpecifier.text);
    } else if (ts.isCallExpression(n) && n.expression.kind === ts.SyntaxKind.ImportKeyword) {
      const [arg] = n.arguments;
      if (arg && ts.isStringLiteralLike(arg)) out.push(arg.text);
    } else if (ts.isImportTypeNode(n) && ts.isLiteralTypeNode(n.argument) && ts.isStringLiteral(n.argument.literal)) {
      out.push(n.argument.literal.text);
    }
    ts.forEachChild(n, visit);
  };
  visit(sf);
  return out;
}

// `spec` imported from the module file `from` (both relative to src/), as the module it names:
// a path without its extension, a folder meaning its index. Null for a package, or a file that is
// not a module of the page (a style sheet, a picture).
export function resolveImport(from: string, spec: string, modules: ReadonlySet<string>): string | null {
  if (!spec.startsWith('.')) return null;
  const parts = from.split('/').slice(0, -1);
  for (const seg of spec.split('/')) {
    if (seg === '.' || seg === '') continue;
    if (seg === '..') parts.pop();
    else parts.push(seg);
  }
  const path = parts.join('/').replace(/\.tsx?$/, '');
  if (modules.has(path)) return path;
  if (modules.has(`${path}/index`)) return `${path}/index`;
  return /\.[a-z]+$/.test(path) ? null : path;
}

export type Graph = Record<string, string[]>;

// The page's modules (paths relative to src/ without extension) and what each imports.
export function readGraph(files: Record<string, string>): Graph {
  const names = Object.keys(files).map((f) => f.replace(/^\.\//, ''));
  const modules = new Set(names.map((f) => f.replace(/\.tsx?$/, '')));
  const graph: Graph = {};
  for (const name of names) {
    const targets = importsOf(name, files[`./${name}`] ?? files[name]);
    graph[name.replace(/\.tsx?$/, '')] = [
      ...new Set(targets.map((s) => resolveImport(name, s, modules)).filter((t): t is string => t !== null)),
    ];
  }
  return graph;
}

// Every import against the floors, as "file -> module", and every module without a floor.
export function wrongWay(graph: Graph): string[] {
  const out: string[] = [];
  for (const [from, targets] of Object.entries(graph)) {
    const floor = floorOf(from);
    if (floor < 0) out.push(`${from} has no floor`);
    for (const to of targets) if (floor >= 0 && floorOf(to) > floor) out.push(`${from} -> ${to}`);
  }
  return out.sort();
}

// The import circles, each as its modules in order, found as the strongly connected parts of the
// graph (a module importing itself is a circle of one).
export function circles(graph: Graph): string[][] {
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const out: string[][] = [];
  const connect = (v: string) => {
    index.set(v, counter);
    low.set(v, counter);
    counter += 1;
    stack.push(v);
    onStack.add(v);
    for (const w of graph[v] ?? []) {
      if (!index.has(w)) {
        connect(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) === index.get(v)) {
      const part: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        part.push(w);
      } while (w !== v);
      if (part.length > 1 || (graph[v] ?? []).includes(v)) out.push(part.sort());
    }
  };
  for (const v of Object.keys(graph).sort()) if (!index.has(v)) connect(v);
  return out;
}

// The graph without the listed imports, and every listed one that the graph does not hold.
export function cutImports(graph: Graph, cuts: Record<string, string>): { graph: Graph; gone: string[] } {
  const edges = new Set(Object.entries(graph).flatMap(([from, targets]) => targets.map((to) => `${from} -> ${to}`)));
  const cut = Object.fromEntries(Object.entries(graph).map(([from, targets]) => [from, targets.filter((to) => !(`${from} -> ${to}` in cuts))]));
  return { graph: cut, gone: Object.keys(cuts).filter((c) => !edges.has(c)).map((c) => `${c} no longer occurs: take its line out`) };
}

// What is wrong between the imports found and the list, one sentence each.
export function judgeImports(found: string[], listed: Record<string, string>): string[] {
  const problems: string[] = [];
  for (const f of found) if (!(f in listed)) problems.push(`${f} goes against the floors`);
  for (const l of Object.keys(listed)) if (!found.includes(l)) problems.push(`${l} no longer occurs: take its line out`);
  return problems;
}

describe('the page’s floors', () => {
  it('reads every kind of import, and none in comments or strings', () => {
    const source = [
      "import a from './a';",
      "import type { B } from '../b';",
      "import { type C } from './c';",
      "export { d } from './d';",
      "export * from './e';",
      "import './side';",
      "const f = await import('./f');",
      "type G = typeof import('./g');",
      "// import h from './h';",
      "/* export * from './i'; */",
      "const text = \"import j from './j'\";",
      'const tpl = `export * from "./k"`;',
      "import React from 'react';",
    ].join('\n');
    expect(importsOf('x/case.tsx', source)).toEqual(['./a', '../b', './c', './d', './e', './side', './f', './g', 'react']);
  });

  it('resolves an import to the module it names', () => {
    const modules = new Set(['store/index', 'store/types', 'views/player/VideoPlayer', 'shared/Modal']);
    expect(resolveImport('views/player/x.tsx', '../../store', modules)).toBe('store/index');
    expect(resolveImport('views/player/x.tsx', '../../store/types.ts', modules)).toBe('store/types');
    expect(resolveImport('views/player/x.tsx', './VideoPlayer', modules)).toBe('views/player/VideoPlayer');
    expect(resolveImport('app/App.tsx', '../shared/Modal', modules)).toBe('shared/Modal');
    expect(resolveImport('views/player/x.tsx', './player.css', modules)).toBeNull();
    expect(resolveImport('views/player/x.tsx', 'react', modules)).toBeNull();
  });

  it.each([
    ['a view taking from the frame', { 'views/a.tsx': "import { Modal } from '../app/Modal';", 'app/Modal.tsx': '' }, ['views/a -> app/Modal']],
    ['a type-only import up', { 'store/s.ts': "import type { R } from '../api/study';", 'api/study.ts': '' }, ['store/s -> api/study']],
    ['a re-export up', { 'shared/s.ts': "export * from '../settings/x';", 'settings/x.ts': '' }, ['shared/s -> settings/x']],
    ['an import() up', { 'keyboard/k.ts': "void import('../app/App');", 'app/App.tsx': '' }, ['keyboard/k -> app/App']],
    ['imports down and across a floor', { 'views/a.tsx': "import '../store';\nimport '../app/x';", 'store/index.ts': "import '../bridge/invoke';", 'bridge/invoke.ts': '', 'app/x.ts': "import '../views/a';" }, ['views/a -> app/x']],
    ['a folder without a floor', { 'widgets/w.tsx': "import '../store';", 'store/index.ts': '' }, ['widgets/w has no floor']],
    ['the planted import only in a comment', { 'store/s.ts': "// import '../views/a';", 'views/a.ts': '' }, []],
  ])('finds %s', (_what, files, found) => expect(wrongWay(readGraph(files as Record<string, string>))).toEqual(found));

  it('finds circles long and short, and no circle where the imports only go one way', () => {
    expect(circles({ a: ['b'], b: ['c'], c: ['a'], d: ['a'], e: ['e'] })).toEqual([['a', 'b', 'c'], ['e']]);
    expect(circles({ a: ['b', 'c'], b: ['c'], c: [] })).toEqual([]);
  });

  it.each([
    ['the list as found', ['a -> b'], { 'a -> b': 'why' }, []],
    ['a new import against the floors', ['a -> b', 'c -> d'], { 'a -> b': 'why' }, ['c -> d goes against the floors']],
    ['a listed import gone', [], { 'a -> b': 'why' }, ['a -> b no longer occurs: take its line out']],
  ])('judges %s', (_what, found, listed, problems) => expect(judgeImports(found, listed)).toEqual(problems));

  it('holds the page’s imports to the floors and the list', () => {
    // The glob reaches every module: a pattern that matched nothing would pass silently.
    expect(Object.keys(sources).length).toBeGreaterThan(100);
    expect(judgeImports(wrongWay(readGraph(sources)), WRONG_WAY)).toEqual([]);
  });

  it('cuts a listed import out of its circle, and tells a listed one gone', () => {
    const { graph, gone } = cutImports({ a: ['b'], b: ['a'] }, { 'b -> a': 'why', 'c -> a': 'why' });
    expect(circles(graph)).toEqual([]);
    expect(gone).toEqual(['c -> a no longer occurs: take its line out']);
  });

  it('holds no import circle but those the list cuts', () => {
    const { graph, gone } = cutImports(readGraph(sources), CIRCLE_CUTS);
    expect(gone).toEqual([]);
    expect(circles(graph)).toEqual([]);
  });
});
