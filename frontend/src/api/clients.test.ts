// The clients against the back end they call: every name a client sends is a command of the
// back end's table (or, for the shell's own modules, one the window registers), and no page file
// outside the clients calls a command by its name.
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { afterEach, describe, expect, it } from 'vitest';
import { invoke } from '../bridge/invoke';
import { appModules, currentDeepLinks, isFullscreen, messageDialog, openDialog, saveDialog, setFullscreen, setTitle, setWebviewZoom } from '../bridge/shell';
import { installFakeBridge } from '../test/fakes';
import { typedCalls } from '../test/typedCalls';
import { apiOf, type Invoke } from '.';

// A file of the checkout, named from its root (three folders above this one).
const here = import.meta.url;
const read = (path: string) => readFileSync(decodeURIComponent(new URL(`../../../${path}`, here).pathname), 'utf8');

// The names of `CommandEntry` rows of the table ({"name", CommandKind::...}).
const commandTable = new Set([...read('src/app/command_table.cpp').matchAll(/\{"([^"]+)", CommandKind::/g)].map((m) => m[1]));
// The shell's modules, registered by name in the window's host.
const shellModules = new Set([...read('src/host/gtk/shell_modules.cpp').matchAll(/r\.add_sync\("(plugin:[^"]+)"/g)].map((m) => m[1]));

// Calls every function of every client once and answers which command each one sent.
async function sentByClients(): Promise<Map<string, string[]>> {
  let sent: string[] = [];
  const record: Invoke = async <T,>(name: string) => {
    sent.push(name);
    return null as T;
  };
  const out = new Map<string, string[]>();
  for (const [area, client] of Object.entries(apiOf(record))) {
    for (const [fn, call] of Object.entries(client as Record<string, (a?: unknown) => Promise<unknown>>)) {
      sent = [];
      await call({});
      out.set(`${area}.${fn}`, sent);
    }
  }
  return out;
}

// Where an answer type leaves a part untyped (`unknown` or `any`): the path to the first such part,
// or null. An index signature counts like any other part: a record open to `unknown` keys is untyped.
function untypedPart(checker: ts.TypeChecker, type: ts.Type, seen = new Set<ts.Type>(), trail: string[] = []): string | null {
  if (type.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return trail.join('.') || '(the answer)';
  if (seen.has(type)) return null;
  seen.add(type);
  const first = (parts: [ts.Type, string | null][]) => {
    for (const [t, step] of parts) {
      const found = untypedPart(checker, t, seen, step == null ? trail : [...trail, step]);
      if (found) return found;
    }
    return null;
  };
  if (type.isUnionOrIntersection()) return first(type.types.map((t) => [t, null]));
  if (!(type.flags & ts.TypeFlags.Object)) return null;
  if (checker.isArrayType(type) || checker.isTupleType(type)) return first(checker.getTypeArguments(type as ts.TypeReference).map((t) => [t, '[]']));
  const props = checker.getPropertiesOfType(type);
  const index = checker.getIndexInfosOfType(type);
  return first([...index.map((info): [ts.Type, string] => [info.type, '[key]']), ...props.map((p): [ts.Type, string] => [checker.getTypeOfSymbol(p), p.name])]);
}

// Each `call<Answer>('name', ...)` of the given files with the untyped part of its answer.
function untypedAnswers(files: Record<string, string>): string[] {
  const { checker, calls } = typedCalls(files);
  return calls.flatMap(({ command, type }) => {
    const part = untypedPart(checker, type);
    return part ? [`${command ?? '?'}: ${part}`] : [];
  });
}

afterEach(() => {
  delete window.__VELLUMORA__;
});

describe('the clients', () => {
  it('each function sends one command, and every command is in the back end table', async () => {
    const sent = await sentByClients();
    expect(sent.size).toBeGreaterThan(0);
    const notOne = [...sent].filter(([, names]) => names.length !== 1).map(([fn]) => fn);
    expect(notOne).toEqual([]);
    const unknown = [...sent].filter(([, [name]]) => !commandTable.has(name)).map(([fn, [name]]) => `${fn} -> ${name}`);
    expect(unknown).toEqual([]);
  });

  it('each function names the record its command answers, never a bare unknown', () => {
    const clients = import.meta.glob(['./*.ts', '!./*.test.ts'], { query: '?raw', import: 'default', eager: true }) as Record<string, string>;
    const bare = Object.entries(clients).flatMap(([file, text]) =>
      [...text.matchAll(/call<unknown>\(\s*'([^']+)'/g)].map((m) => `${file}: ${m[1]}`),
    );
    expect(Object.keys(clients).length).toBeGreaterThan(20);
    expect(bare).toEqual([]);
  });

  it('each answer type is typed throughout, with no unknown or any in it', () => {
    const dir = decodeURIComponent(new URL('.', here).pathname);
    const clients = import.meta.glob(['./*.ts', '!./*.test.ts'], { query: '?raw', import: 'default', eager: true }) as Record<string, string>;
    const files = Object.fromEntries(Object.entries(clients).map(([file, text]) => [dir + file.slice(2), text]));
    expect(untypedAnswers(files)).toEqual([]);
  });

  // Planted answers, one command each, read in one program.
  const planted: [string, string | null][] = [
    ['unknown[]', '[]'],
    ['unknown[][]', '[].[]'],
    ['Record<string, unknown>', '[key]'],
    ['{ a: string; b?: { c: any } }', 'b.c'],
    ['{ a: string } | { tail: unknown[] }', 'tail.[]'],
    ['[id: string, extra: unknown]', '[]'],
    ['unknown', '(the answer)'],
    ['{ a: string; [k: string]: unknown }', '[key]'],
    ['{ a: string; b: [number, string | null][] }', null],
    ['Record<string, string>', null],
    ['{ raw: Json; detail?: Record<string, Json> }', null],
  ];
  let plantedFound: string[] | null = null;
  it.each(planted.map(([answer, part], i) => [answer, part, i] as const))('the check finds the untyped part of %s: %s', (_answer, part, i) => {
    plantedFound ??= untypedAnswers({
      '/planted/answers.ts': `declare function call<T>(name: string): Promise<T>;\ntype Json = string | number | boolean | null | Json[] | { [k: string]: Json };\n${planted.map(([a], n) => `export const f${n} = () => call<${a}>('c${n}');`).join('\n')}\n`,
    });
    expect(plantedFound.filter((f) => f.startsWith(`c${i}: `))).toEqual(part ? [`c${i}: ${part}`] : []);
  });

  it('the shell module calls are the modules the window registers', async () => {
    const calls = installFakeBridge({});
    const all = [
      () => setTitle('t'),
      () => isFullscreen(),
      () => setFullscreen(true),
      () => setWebviewZoom(1),
      () => openDialog(),
      () => saveDialog(),
      () => messageDialog('m'),
      () => currentDeepLinks(),
      ...Object.values(appModules(invoke)),
    ];
    for (const f of all) await f().catch(() => undefined);
    const names = calls.map((c) => c.cmd);
    expect(names).toHaveLength(all.length);
    expect(names.filter((n) => !shellModules.has(n))).toEqual([]);
  });

  it('tells a name the table does not hold', () => {
    expect(commandTable.has('get_subtitles')).toBe(true);
    expect(commandTable.has('get_subtitle')).toBe(false);
    expect(shellModules.has('plugin:app|version')).toBe(true);
  });
});

describe('page files', () => {
  // Every page module but the clients themselves (api/, the shell's bridge/) and tests.
  const sources = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../api/**', '!../bridge/**', '!../**/*.test.*', '!../test/**'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }) as Record<string, string>;
  // invoke or x.invoke, an optional type argument (nested once), then a quoted name.
  const literalCall = /\binvoke\s*(?:<(?:[^<>]|<(?:[^<>]|<[^<>]*>)*>)*>)?\s*\(\s*['"`]/;

  it('are read', () => expect(Object.keys(sources).length).toBeGreaterThan(100));

  it('call the back end through the clients, never invoke with a command name', () => {
    expect(Object.entries(sources).filter(([, text]) => literalCall.test(text)).map(([file]) => file)).toEqual([]);
  });

  it.each([
    ["invoke('get_subtitles', { videoId })", true],
    ["deps.invoke<Cue[]>(\n  'get_subtitles', {})", true],
    ['invoke<Record<string, Array<number>>>("x")', true],
    ['api.subtitles.getSubtitles({ videoId })', false],
    ['invoke(name, args)', false],
  ])('the check finds %j: %s', (text, found) => expect(literalCall.test(text)).toBe(found));
});
