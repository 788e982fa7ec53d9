import { beforeEach, describe, expect, it } from 'vitest';
import { createAppStore } from '../../../store/appStore';
import type { Cue } from '../../../store/types';
import { cueLine, entityRecord } from '../../../test/records';
import { createProEditor, planSplit } from './proEdits';

// A back end holding one media's cues, answering the cue commands like the real one: a split keeps
// the left half under the old id, a merge keeps the first id. `failing` names commands that fail.
function fakeBackEnd(initial: [number, number, string][]) {
  let next = 1;
  const rows = new Map<number, Cue>();
  const calls: string[] = [];
  const failing = new Set<string>();
  const add = (start: number, end: number, text: string, entity: string | null = null) => {
    const c: Cue = cueLine(next++, start, end, text, { entity_id: entity });
    rows.set(c.id, c);
    return c;
  };
  for (const [a, b, t] of initial) add(a, b, t);
  const list = () => [...rows.values()].sort((a, b) => a.start_time - b.start_time).map((c) => ({ ...c }));
  const invoke = async <T,>(name: string, args: Record<string, any> = {}): Promise<T> => {
    calls.push(name);
    if (failing.has(name)) throw new Error(`${name} refused`);
    const need = (id: number) => {
      const c = rows.get(id);
      if (!c) throw new Error('no such subtitle');
      return c;
    };
    switch (name) {
      case 'get_subtitles':
        return list() as T;
      case 'create_subtitle':
        return { ...add(args.startTime, args.endTime, args.text, args.entityId || null) } as T;
      case 'update_subtitle': {
        const c = need(args.subtitleId);
        // Like the store: no speaker unlinks the cue's entity, an entity id links it.
        const entity = args.speaker == null ? null : String(args.speaker).startsWith('e_') ? args.speaker : c.entity_id;
        Object.assign(c, { text: args.text, start_time: args.startTime, end_time: args.endTime, speaker: args.speaker, entity_id: entity });
        return { ...c } as T;
      }
      case 'delete_subtitles_batch':
        for (const id of args.subtitleIds) rows.delete(id);
        return undefined as T;
      case 'split_subtitle': {
        const c = need(args.subtitleId);
        const right = add(args.splitTime, c.end_time, args.rightText, (c.entity_id as unknown as string) ?? null);
        Object.assign(c, { end_time: args.splitTime, text: args.leftText });
        return [c.id, right.id] as T;
      }
      case 'merge_subtitles': {
        const cs = (args.subtitleIds as number[]).map(need).sort((a, b) => a.start_time - b.start_time);
        const [first, ...rest] = cs;
        first.end_time = Math.max(...cs.map((c) => c.end_time));
        first.text = cs.map((c) => c.text).join(' ');
        for (const c of rest) rows.delete(c.id);
        return first.id as T;
      }
      case 'duplicate_subtitle': {
        const c = need(args.subtitleId);
        const len = c.end_time - c.start_time;
        return { ...add(c.end_time + args.gapMs / 1000, c.end_time + args.gapMs / 1000 + len, c.text) } as T;
      }
      case 'set_subtitle_entity':
        need(args.subtitleId).entity_id = args.entityId;
        return undefined as T;
      default:
        return undefined as T;
    }
  };
  const texts = () => list().map((c) => `${c.start_time}-${c.end_time} ${c.text}`);
  return { invoke, calls, failing, texts, rows };
}

const memory = () => {
  const m = new Map<string, string>();
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k) };
};

describe('the structural edits and their undo', () => {
  let be: ReturnType<typeof fakeBackEnd>;
  let said: string[];
  let editor: ReturnType<typeof createProEditor>;
  let store: ReturnType<typeof createAppStore>;
  const cue = (text: string) => store.getState().subtitles.find((c) => c.text === text)!;

  beforeEach(async () => {
    be = fakeBackEnd([[1, 3, 'one two three four'], [4, 6, 'five'], [7, 9, 'six']]);
    store = createAppStore({ invoke: be.invoke, storage: memory() as never });
    store.getState().setVideoId(7);
    said = [];
    editor = createProEditor({ invoke: be.invoke, store, say: (k, v) => said.push(v ? `${k} ${JSON.stringify(v)}` : k) });
    await editor.reload(7);
  });

  it('splits at two word cuts, undoes to the one cue and redoes the three', async () => {
    const original = be.texts();
    expect(await editor.split(cue('one two three four'), [1, 3])).toBe(true);
    const split = be.texts();
    expect(split.slice(0, 3)).toEqual(['1-1.4 one', '1.4-2.467 two three', '2.467-3 four']);
    expect(store.getState().subtitles.map((c) => c.text).slice(0, 3)).toEqual(['one', 'two three', 'four']);

    expect(await editor.undo()).toBe(true);
    expect(be.texts()).toEqual(original);
    expect(await editor.redo()).toBe(true);
    expect(be.texts()).toEqual(split);
    // Redone cues were made anew; undo reaches them through their new ids.
    expect(await editor.undo()).toBe(true);
    expect(be.texts()).toEqual(original);
    expect(store.getState().subtitles.map((c) => c.text)).toEqual(['one two three four', 'five', 'six']);
  });

  it.each([
    ['merge', async (e: typeof editor, c: (t: string) => Cue) => (await e.merge([c('five'), c('six')])) != null, ['4-9 five six']],
    ['duplicate', async (e: typeof editor, c: (t: string) => Cue) => !!(await e.duplicate(c('six'), 0)), ['4-6 five', '7-9 six', '9-11 six']],
    ['create', async (e: typeof editor) => !!(await e.create(9500, 10000, null)), ['4-6 five', '7-9 six', '9.5-10 ']],
    ['delete', async (e: typeof editor, c: (t: string) => Cue) => e.remove([c('five'), c('six')]), []],
  ])('%s is stored, undone and redone', async (_name, run, tail) => {
    const original = be.texts();
    expect(await run(editor, cue)).toBe(true);
    const edited = be.texts();
    expect(edited.slice(1)).toEqual(tail);
    expect(store.getState().subtitles).toHaveLength(edited.length);
    await editor.undo();
    expect(be.texts()).toEqual(original);
    await editor.redo();
    expect(be.texts()).toEqual(edited);
    await editor.undo();
    expect(be.texts()).toEqual(original);
  });

  it('a failed delete puts the cues back and leaves nothing to undo', async () => {
    be.failing.add('delete_subtitles_batch');
    expect(await editor.remove([cue('five')])).toBe(false);
    expect(said).toEqual(["wf_delete_not_saved"]);
    expect(store.getState().subtitles.map((c) => c.text)).toEqual(['one two three four', 'five', 'six']);
    expect(store.getState().undoStack).toHaveLength(0);
  });

  it('a failed nudge save is undone on screen and is not an undo step', async () => {
    be.failing.add('update_subtitle');
    expect(await editor.nudge(cue('five'), 'end', -500, 12000)).toBeNull();
    expect(said).toEqual(["wf_change_undone"]);
    expect(cue('five').end_time).toBe(6);
    expect(store.getState().undoStack).toHaveLength(0);
  });

  it('a nudge keeps the speaker of a cue whose label is not its entity id', async () => {
    be.rows.get(cue('five').id)!.entity_id = 'e_a' as never;
    await editor.reload(7);
    expect([cue('five').entity_id, cue('five').speaker]).toEqual(['e_a', null]);
    await editor.nudge(cue('five'), 'end', 100, 12000);
    expect(be.rows.get(cue('five').id)!.entity_id).toBe('e_a');
    await editor.undo();
    expect(be.rows.get(cue('five').id)!.entity_id).toBe('e_a');
  });

  it('a nudge is undone and redone through update_subtitle', async () => {
    expect(await editor.nudge(cue('five'), 'start', 250, 12000)).toBe(250);
    expect(be.texts()[1]).toBe('4.25-6 five');
    await editor.undo();
    expect(be.texts()[1]).toBe('4-6 five');
    expect(cue('five').start_time).toBe(4);
    await editor.redo();
    expect(be.texts()[1]).toBe('4.25-6 five');
  });

  it('undo that cannot re-create a cue deletes nothing and keeps the step', async () => {
    await editor.split(cue('one two three four'), [2]);
    const split = be.texts();
    await editor.remove([cue('five')]);
    be.failing.add('create_subtitle');
    expect(await editor.undo()).toBe(false);
    expect(said.at(-1)).toBe('wf_not_restored {"count":1}');
    expect(store.getState().undoStack).toHaveLength(2);
    be.failing.clear();
    expect(await editor.undo()).toBe(true);
    expect(be.texts()).toEqual(split);
  });

  it('a speaker change is undone with set_subtitle_entity', async () => {
    store.getState().setEntities([entityRecord({ id: 'e_a', name: 'Ann' })]);
    expect(await editor.setEntity([cue('five')], () => 'e_a')).toBe(true);
    expect(be.rows.get(cue('five').id)!.entity_id).toBe('e_a');
    expect(cue('five').speaker).toBe('Ann');
    await editor.undo();
    expect(be.rows.get(cue('five').id)!.entity_id).toBeNull();
    expect(be.calls.filter((c) => c === 'set_subtitle_entity')).toHaveLength(2);
  });

  it('a split that fails half-way keeps what was stored and can undo it', async () => {
    let n = 0;
    const inner = be.invoke;
    const flaky = async <T,>(name: string, args?: Record<string, unknown>) => {
      if (name === 'split_subtitle' && n++ === 1) throw new Error('disk full');
      return inner<T>(name, args);
    };
    editor = createProEditor({ invoke: flaky, store, say: (k) => said.push(k) });
    expect(await editor.split(cue('one two three four'), [1, 2])).toBe(false);
    expect(said).toEqual(['wf_change_not_saved']);
    expect(be.texts().slice(0, 2)).toEqual(['1-1.4 one', '1.4-3 two three four']);
    await editor.undo();
    expect(be.texts()[0]).toBe('1-3 one two three four');
  });
});

describe('split points', () => {
  it.each([
    // cuts, pieces (text @ ms), rest
    [[2], [['ab cd', 3000]], 'ef gh'],
    [[3, 1, 1, 9, 0], [['ab', 2000], ['cd ef', 4000]], 'gh'],
    [[], [], 'ab cd ef gh'],
  ])('cuts %j', (cuts, pieces, rest) => {
    const p = planSplit({ start_time: 1, end_time: 5, text: ' ab  cd ef gh ' }, cuts as number[]);
    expect(p.pieces.map((x) => [x.text, x.atMs])).toEqual(pieces);
    expect(p.rest).toBe(rest);
  });
});
