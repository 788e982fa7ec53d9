// The page's answer records against what the back end writes. Types vanish when the page runs, so
// the check is made on the types themselves: the back end's test `AnswerSamples` writes a full
// sample of every command's answer through the frame's own writer (every optional member set,
// every list holding an element), and here the record each client names for a command
// (`call<Record>('name', ...)`) is walked beside that sample. Any key of the sample the record
// lacks, and any key of the record (required or optional) the sample does not hold, is a
// difference; a command answered with a record that has no sample is one too.
import { existsSync, readFileSync } from 'node:fs';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { typedCalls } from '../test/typedCalls';

type Json = string | number | boolean | null | Json[] | { [key: string]: Json };

const here = import.meta.url;
const repoPath = (path: string) => decodeURIComponent(new URL(`../../../${path}`, here).pathname);
const env = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};
// Written by `ctest -R contract.answer_samples` (which the page's ctest entry requires), or by
// `build-asan/tests/vellumora_tests --gtest_filter=AnswerSamples.*` with the variable set.
const samplesPath = env.VELLUMORA_ANSWER_SAMPLES || repoPath('build-asan/answer-samples.json');

const isPlainObject = (v: Json): v is { [key: string]: Json } => typeof v === 'object' && v !== null && !Array.isArray(v);

// Several samples of one answer as one: objects hold every key any of them holds, and a list of
// records is one record holding every key of its elements.
function merged(values: Json[]): Json {
  const present = values.filter((v) => v !== null);
  if (present.length === 0) return null;
  if (present.every(isPlainObject)) {
    const keys = [...new Set(present.flatMap((o) => Object.keys(o)))];
    return Object.fromEntries(keys.map((k) => [k, merged(present.filter((o) => k in o).map((o) => o[k]))]));
  }
  if (present.every(Array.isArray)) {
    const items = present.flat();
    return items.length > 0 && items.every(isPlainObject) ? [merged(items)] : items;
  }
  return present[0];
}

// Every difference between the keys of `types` (the alternatives a value may take: a union's
// members, or the same key's types in the records of a union) and those of `value`, each as
// "path: what". A key counts as the record's when any alternative has it.
function keyDifferences(checker: ts.TypeChecker, types: readonly ts.Type[], value: Json, path = ''): string[] {
  const at = (step: string) => (path ? `${path}.${step}` : step);
  if (value === null || typeof value !== 'object') return [];
  const parts = types.flatMap((t) => (t.isUnion() ? t.types : [t]));
  if (Array.isArray(value)) {
    const lists = parts.filter((t) => checker.isArrayType(t) || checker.isTupleType(t)) as ts.TypeReference[];
    if (lists.length === 0) return [`${path || '(the answer)'}: a list the record does not have`];
    return value.flatMap((item, i) =>
      keyDifferences(
        checker,
        lists.map((list) => {
          const args = checker.getTypeArguments(list);
          return checker.isTupleType(list) ? args[Math.min(i, args.length - 1)] : args[0];
        }),
        item,
        at('[]'),
      ),
    );
  }
  const records = parts.filter((t) => !!(t.flags & ts.TypeFlags.Object || t.isIntersection()) && !checker.isArrayType(t) && !checker.isTupleType(t));
  if (records.length === 0) return [`${path || '(the answer)'}: a record the type does not have`];
  const props = new Map<string, ts.Type[]>();
  for (const r of records)
    for (const p of checker.getPropertiesOfType(r)) props.set(p.name, [...(props.get(p.name) ?? []), checker.getNonNullableType(checker.getTypeOfSymbol(p))]);
  const index = records.flatMap((r) => checker.getIndexInfosOfType(r)).filter((info) => info.keyType.flags & ts.TypeFlags.String);
  const out: string[] = [];
  for (const [key, v] of Object.entries(value)) {
    const types = props.get(key);
    if (types) out.push(...keyDifferences(checker, types, v, at(key)));
    else if (index.length) out.push(...keyDifferences(checker, index.map((i) => i.type), v, at('[key]')));
    else out.push(`${at(key)}: written by the back end, missing from the record`);
  }
  for (const key of props.keys()) if (!(key in value)) out.push(`${at(key)}: in the record, never written by the back end`);
  return out;
}

// One type program over the given files; answers each `call<Record>('name', ...)` with its record.
function answerRecords(files: Record<string, string>): { checker: ts.TypeChecker; calls: { command: string; type: ts.Type }[] } {
  const { checker, calls } = typedCalls(files);
  return { checker, calls: calls.flatMap((c) => (c.command === null ? [] : [{ command: c.command, type: c.type }])) };
}

// Whether an answer type holds a record anywhere, so that it has keys to compare.
function holdsRecord(checker: ts.TypeChecker, type: ts.Type, seen = new Set<ts.Type>()): boolean {
  if (seen.has(type)) return false;
  seen.add(type);
  if (type.isUnion()) return type.types.some((t) => holdsRecord(checker, t, seen));
  if (checker.isArrayType(type) || checker.isTupleType(type)) return checker.getTypeArguments(type as ts.TypeReference).some((t) => holdsRecord(checker, t, seen));
  if (type.isIntersection()) return true;
  if (!(type.flags & ts.TypeFlags.Object)) return false;
  // Bytes answered as they are have no keys.
  return type.getSymbol()?.name !== 'ArrayBuffer';
}

// Commands whose body builds its answer by hand from live state, with no writer of a record that
// a sample could be made with. Each one listed here is a gap of the contract until it has one.
export const UNSAMPLED: Record<string, string> = {
  connectors_list: "the connector rows are built in the command from the connectors' live state",
  connectors_save: 'answers the connector rows as connectors_list does',
  voice_session_finalize: 'its two keys are set in the command body',
};

// Each difference between the records the clients name and the samples, per command.
function contractDifferences(files: Record<string, string>, samples: Record<string, Json[]>, unsampled: Record<string, string> = {}): string[] {
  const { checker, calls } = answerRecords(files);
  return calls.flatMap(({ command, type }) => {
    if (!holdsRecord(checker, type)) return [];
    const written = samples[command];
    if (command in unsampled) return written ? [`${command}: has a sample now; take it off the unsampled list`] : [];
    if (!written) return [`${command}: answered with a record, but the back end writes no sample of it`];
    return keyDifferences(checker, [type], merged(written)).map((d) => `${command}: ${d}`);
  });
}

describe('the answer records', () => {
  // The type checker reads every client and the records they name: the slowest test here, given
  // its own time on a busy machine.
  it('have exactly the keys the back end writes for every command the page calls', () => {
    expect(existsSync(samplesPath), `no answer samples at ${samplesPath}: run ctest -R contract.answer_samples in build-asan`).toBe(true);
    const samples = JSON.parse(readFileSync(samplesPath, 'utf8')) as Record<string, Json[]>;
    const dir = decodeURIComponent(new URL('.', here).pathname);
    const clients = import.meta.glob(['./*.ts', '!./*.test.ts'], { query: '?raw', import: 'default', eager: true }) as Record<string, string>;
    const files = Object.fromEntries(Object.entries(clients).map(([file, text]) => [dir + file.slice(2), text]));
    expect(Object.keys(samples).length).toBeGreaterThan(100);
    expect(contractDifferences(files, samples, UNSAMPLED)).toEqual([]);
  }, 180000);

  // The records the page reads from events, each named by the module that declares it; the
  // back end writes a sample of each event's record beside the answers.
  it('have exactly the keys the back end writes for each event the page reads as a record', () => {
    const EVENT_RECORDS: Record<string, { module: string; record: string }> = {
      'orchestrate:approval': { module: '../shared/assistant/agentSteps', record: 'ApprovalRequest' },
    };
    const samples = JSON.parse(readFileSync(samplesPath, 'utf8')) as Record<string, Json[]>;
    const sources = import.meta.glob(['../shared/assistant/agentSteps.ts'], { query: '?raw', import: 'default', eager: true }) as Record<string, string>;
    const files = Object.fromEntries(Object.entries(sources).map(([file, text]) => [decodeURIComponent(new URL(file, here).pathname), text]));
    const reads = Object.entries(EVENT_RECORDS).map(([event, { module, record }]) => {
      const at = decodeURIComponent(new URL(module, here).pathname);
      return `import type { ${record} as R_${record} } from '${at}';\nexport const read_${record} = () => call<R_${record}>('${event}');`;
    });
    files['/planted/events.ts'] = `declare function call<T>(name: string): Promise<T>;\n${reads.join('\n')}\n`;
    expect(contractDifferences(files, samples)).toEqual([]);
  });

  // Planted records and samples: each finds exactly its differences.
  it.each<[string, string, Json[], string[]]>([
    ['a key named otherwise', '{ video_id: number; title: string }[]', [[{ videoId: 1, title: 'x' }]], ['c: [].videoId: written by the back end, missing from the record', 'c: [].video_id: in the record, never written by the back end']],
    ['an optional key never written', '{ a: number; b?: string }', [{ a: 1 }], ['c: b: in the record, never written by the back end']],
    ['a key deep in a list', '{ items: { id: number }[] | null }', [{ items: [{ id: 1, extra: 2 }] }], ['c: items.[].extra: written by the back end, missing from the record']],
    ['a key under a map', 'Record<string, { cefr?: string }>', [{ w: { cefr: 'A1', pos: 'n' } }], ['c: [key].pos: written by the back end, missing from the record']],
    ['keys of two samples together', '{ a?: number; b?: number }', [{ a: 1 }, { b: 2 }], []],
    ['free-form JSON', '{ raw: Json }', [{ raw: { any: [{ thing: 1 }] } }], []],
    ['a number where a record may stand', '{ count?: number } | number', [3], []],
    ['a record joined to another', '{ name: string } & { body: string }', [{ name: 'n' }], ['c: body: in the record, never written by the back end']],
    ['a tuple of counts', '[number, number]', [[1, 2]], []],
    [
      'the keys of either record of a union',
      '{ kind: "a"; card: { x: number } } | { kind: "b"; card: { y: number; z: number } }',
      [{ kind: 'a', card: { x: 1 } }, { kind: 'b', card: { y: 1, w: 2 } }] as Json[],
      ['c: card.w: written by the back end, missing from the record', 'c: card.z: in the record, never written by the back end'],
    ],
    ['a record with no sample', '{ a: number }', [], ['c: answered with a record, but the back end writes no sample of it']],
  ])('the check finds %s', (_what, record, written, found) => {
    const files = { '/planted/answers.ts': `type Json = string | number | boolean | null | Json[] | { [k: string]: Json };\ndeclare function call<T>(name: string): Promise<T>;\nexport const f = () => call<${record}>('c');\n` };
    expect(contractDifferences(files, written.length ? { c: written } : {})).toEqual(found);
  });
});
