import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createNoteSaveEngine, flushEditorsOf, isEmptyBody, mergeConflict, type EngineSnapshot, type NoteSaveEngine } from './noteSaveEngine';
import { fakeInvoke } from '../test/fakes';

const RULE = '<hr><p><em>Changes made elsewhere while you were typing</em></p>';

// A back end holding notes with revisions, answering like the real note commands: a save based
// on an old revision is a conflict carrying the stored text.
function fakeNotes(initial: { id: number; video_id?: number | null; body: string; rev?: number }[] = []) {
  const notes = new Map(initial.map((n) => [n.id, { video_id: null, rev: 0, title: 't', ...n }]));
  let nextId = 100;
  const invoke = fakeInvoke({
    note_get: ({ id }) => notes.get(id as number) ?? null,
    note_for_video: ({ videoId }) => [...notes.values()].find((n) => n.video_id === videoId) ?? null,
    note_create_for_video: ({ videoId }) => {
      const found = [...notes.values()].find((n) => n.video_id === videoId);
      if (found) return found;
      const n = { id: nextId++, video_id: videoId as number, title: null, body: '', rev: 0 };
      notes.set(n.id, n as never);
      return n;
    },
    note_save: ({ id, body, baseRev }) => {
      const n = notes.get(id as number);
      if (!n) throw `note ${id} not found`;
      if (n.rev !== baseRev) return { kind: 'conflict', body: n.body, rev: n.rev };
      if (n.body !== body) {
        n.body = body as string;
        n.rev += 1;
      }
      return { kind: 'saved', rev: n.rev };
    },
  });
  // Another window saving on its own.
  const saveElsewhere = (id: number, body: string) => {
    const n = notes.get(id)!;
    n.body = body;
    n.rev += 1;
    return n.rev;
  };
  return { notes, invoke, saveElsewhere };
}

const opened: NoteSaveEngine[] = [];

function open(backend: ReturnType<typeof fakeNotes>, target = { kind: 'note' as const, id: 1 }) {
  const states: EngineSnapshot['status'][] = [];
  const shown: string[] = [];
  const engine = createNoteSaveEngine({
    invoke: backend.invoke,
    target,
    onChange: (s) => states[states.length - 1] !== s.status && states.push(s.status),
    onBody: (b) => shown.push(b),
  });
  opened.push(engine);
  return { engine, states, shown };
}

beforeEach(() => vi.useFakeTimers());
afterEach(async () => {
  // Engines stay registered until closed: the trash flush would otherwise reach them.
  await Promise.all(opened.splice(0).map((e) => e.close()));
  vi.useRealTimers();
});

describe('note save engine', () => {
  it('saves 800 ms after the last change, one save for a burst of typing', async () => {
    const b = fakeNotes([{ id: 1, body: '<p>a</p>' }]);
    const { engine, states } = open(b);
    await engine.load();
    engine.edit('<p>ab</p>');
    await vi.advanceTimersByTimeAsync(500);
    engine.edit('<p>abc</p>');
    await vi.advanceTimersByTimeAsync(799);
    expect(b.invoke.called('note_save')).toHaveLength(0);
    expect(engine.snapshot().status).toBe('unsaved');
    await vi.advanceTimersByTimeAsync(1);
    expect(b.invoke.called('note_save').map((c) => c.args)).toEqual([{ id: 1, body: '<p>abc</p>', baseRev: 0 }]);
    expect(states).toEqual(['saved', 'unsaved', 'saving', 'saved']);
    expect(b.notes.get(1)!.body).toBe('<p>abc</p>');
  });

  it('keeps typing made during a save unsaved and saves it next, based on the new revision', async () => {
    const b = fakeNotes([{ id: 1, body: '' }]);
    let release!: () => void;
    const real = b.invoke.handlers.note_save;
    b.invoke.handlers.note_save = (args) => new Promise((r) => (release = () => r(real(args))));
    const { engine } = open(b);
    await engine.load();
    engine.edit('<p>one</p>');
    await vi.advanceTimersByTimeAsync(800);
    engine.edit('<p>one two</p>');
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.snapshot().status).toBe('unsaved');
    await vi.advanceTimersByTimeAsync(800);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(b.invoke.called('note_save').map((c) => c.args.baseRev)).toEqual([0, 1]);
    expect(b.notes.get(1)!.body).toBe('<p>one two</p>');
    expect(engine.snapshot().status).toBe('saved');
  });

  it.each([
    ['text saved elsewhere follows a rule and the conflict line', '<p>theirs</p>', `<p>mine</p>${RULE}<p>theirs</p>`],
    ['text that extends the saved one is appended', '<p>base</p><p>more</p>', '<p>mine</p><p>more</p>'],
  ])('on a conflict, %s', async (_, theirs, want) => {
    const b = fakeNotes([{ id: 1, body: '<p>base</p>' }]);
    const { engine, shown } = open(b);
    await engine.load();
    engine.edit('<p>mine</p>');
    b.saveElsewhere(1, theirs);
    await vi.advanceTimersByTimeAsync(800);
    expect(b.notes.get(1)!.body).toBe(want);
    expect(shown.at(-1)).toBe(want);
    expect(engine.snapshot()).toMatchObject({ status: 'saved', body: want, rev: 2 });
  });

  it('gives up after 3 conflicting tries and stays unsaved with the merged text', async () => {
    const b = fakeNotes([{ id: 1, body: '' }]);
    let n = 0;
    b.invoke.handlers.note_save = () => ({ kind: 'conflict', body: `<p>x${++n}</p>`, rev: 10 + n });
    const { engine } = open(b);
    await engine.load();
    engine.edit('<p>mine</p>');
    expect(await engine.flush()).toBe(false);
    expect(b.invoke.called('note_save')).toHaveLength(3);
    const snap = engine.snapshot();
    expect(snap.status).toBe('unsaved');
    expect(snap.body.startsWith('<p>mine</p>')).toBe(true);
    expect(snap.body).toContain('<p>x3</p>');
  });

  it('shows the error text of a failed save and stays unsaved', async () => {
    const b = fakeNotes([{ id: 1, body: '' }]);
    b.invoke.handlers.note_save = () => {
      throw 'note 1 is in the Trash';
    };
    const { engine } = open(b);
    await engine.load();
    engine.edit('<p>x</p>');
    expect(await engine.flush()).toBe(false);
    expect(engine.snapshot()).toMatchObject({ status: 'unsaved', error: 'note 1 is in the Trash' });
  });

  it('creates a media note only before its first non-empty save', async () => {
    const b = fakeNotes();
    const { engine } = open(b, { kind: 'video', videoId: 7 } as never);
    await engine.load();
    expect(engine.snapshot()).toMatchObject({ noteId: null, body: '', missing: false });
    engine.edit('<p></p>');
    await vi.advanceTimersByTimeAsync(800);
    expect(b.invoke.called('note_create_for_video')).toHaveLength(0);
    engine.edit('<p>hi</p>');
    await vi.advanceTimersByTimeAsync(800);
    expect(b.invoke.called('note_create_for_video')).toHaveLength(1);
    const id = engine.snapshot().noteId!;
    expect(b.notes.get(id)).toMatchObject({ video_id: 7, body: '<p>hi</p>', rev: 1 });
  });

  it('a newer "note-changed" reloads the shown text, or merges it into pending text', async () => {
    const b = fakeNotes([{ id: 1, body: '<p>a</p>' }]);
    const { engine, shown } = open(b);
    await engine.load();
    engine.remoteChanged({ note_id: 1, rev: b.saveElsewhere(1, '<p>a</p><p>b</p>') });
    await vi.advanceTimersByTimeAsync(0);
    expect(shown.at(-1)).toBe('<p>a</p><p>b</p>');
    // An old or foreign revision changes nothing.
    engine.remoteChanged({ note_id: 1, rev: 1 });
    engine.remoteChanged({ note_id: 2, rev: 9 });
    await vi.advanceTimersByTimeAsync(0);
    expect(b.invoke.called('note_get')).toHaveLength(2);

    engine.edit('<p>a</p><p>b</p><p>mine</p>');
    engine.remoteChanged({ note_id: 1, rev: b.saveElsewhere(1, '<p>other</p>') });
    await vi.advanceTimersByTimeAsync(0);
    expect(b.notes.get(1)!.body).toBe(`<p>a</p><p>b</p><p>mine</p>${RULE}<p>other</p>`);
    expect(engine.snapshot().status).toBe('saved');
  });

  it('closing saves what is pending and ignores later events; trashing flushes open editors', async () => {
    const b = fakeNotes([{ id: 1, body: '' }]);
    const first = open(b);
    const second = open(b);
    await first.engine.load();
    await second.engine.load();
    first.engine.edit('<p>one</p>');
    expect(await flushEditorsOf(1)).toBe(0);
    expect(b.notes.get(1)!.body).toBe('<p>one</p>');

    b.invoke.handlers.note_save = () => {
      throw 'disk full';
    };
    second.engine.edit('<p>two</p>');
    expect(await flushEditorsOf(1)).toBe(1);

    expect(await first.engine.close()).toBe(true);
    first.engine.remoteChanged({ note_id: 1, rev: 50 });
    await vi.advanceTimersByTimeAsync(0);
    expect(b.invoke.called('note_get')).toHaveLength(2);
    expect(await second.engine.close()).toBe(false);
  });
});

describe('merge and emptiness rules', () => {
  it.each([
    ['<p>l</p>', '<p>s</p>', '<p>s</p>', '<p>l</p>'],
    ['<p>l</p>', '<p>s</p>', '<p>l</p>', '<p>l</p>'],
    ['<p>l</p>', '<p>s</p>', '<p>s</p><p>t</p>', '<p>l</p><p>t</p>'],
    ['<p>l</p>', '<p>s</p>', '<p>x &amp; y</p>', `<p>l</p>${RULE}<p>x &amp; y</p>`],
  ])('local %s, last saved %s, stored %s → %s', (local, saved, stored, want) =>
    expect(mergeConflict(local, saved, stored)).toBe(want),
  );

  it.each([
    ['', true],
    ['<p></p>', true],
    ['<p> &nbsp; </p>', true],
    ['<p>a</p>', false],
    ['<hr>', false],
    ['<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p></p></li></ul>', false],
  ])('%s is empty: %s', (html, want) => expect(isEmptyBody(html)).toBe(want));
});
