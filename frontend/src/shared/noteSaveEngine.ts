// The save engine behind every note editor: the notes view's editor and the study note of a
// media item beside the player. It loads the note, saves after a pause in typing, runs its saves
// one at a time in order, and merges with text saved elsewhere instead of overwriting it.
//
// The engine holds no editor: the caller passes the editor's HTML to `edit` and shows what
// `onBody` hands back (a merge or a reload replaced the text).

import type { Invoke } from '../store/appStore';
import { apiOf } from '../api';

export type SaveStatus = 'saved' | 'unsaved' | 'saving';

export type NoteTarget = { kind: 'note'; id: number } | { kind: 'video'; videoId: number };

export interface NoteChange {
  note_id: number;
  rev: number;
}

export interface EngineSnapshot {
  status: SaveStatus;
  body: string;
  noteId: number | null;
  rev: number;
  loaded: boolean;
  // The note asked for is gone (deleted, or never existed).
  missing: boolean;
  // The back end's text of the last failed load or save; cleared by the next success.
  error: string | null;
}

export const SAVE_DELAY_MS = 800;
export const SAVE_TRIES = 3;
export const CONFLICT_LINE = 'Changes made elsewhere while you were typing';

function escapeText(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// Joins the local text with text saved elsewhere. When the stored text merely extends what this
// editor last saved, only its new part is appended; otherwise the stored text follows the local
// one after a rule and a line that says what happened.
export function mergeConflict(local: string, lastSaved: string, stored: string, line = CONFLICT_LINE): string {
  if (stored === lastSaved || stored === local) return local;
  if (stored.startsWith(lastSaved)) return local + stored.slice(lastSaved.length);
  return `${local}<hr><p><em>${escapeText(line)}</em></p>${stored}`;
}

// A body with no text and no rule, picture or checklist item counts as empty: a media item's
// note is only created once there is something to keep.
export function isEmptyBody(html: string): boolean {
  if (/<(hr|img|li)\b/i.test(html)) return false;
  return html.replace(/<[^>]*>/g, '').replace(/&nbsp;/g, ' ').trim() === '';
}

export interface NoteSaveEngineOptions {
  invoke: Invoke;
  target: NoteTarget;
  delayMs?: number;
  conflictLine?: string;
  onChange?: (snap: EngineSnapshot) => void;
  onBody?: (body: string) => void;
}

export interface NoteSaveEngine {
  load(): Promise<void>;
  edit(body: string): void;
  // Saves what is pending now; true when nothing is left unsaved afterwards.
  flush(): Promise<boolean>;
  // A "note-changed" event: a newer revision is merged in (pending text saved first).
  remoteChanged(change: NoteChange): void;
  // Saves what is pending and stops listening; true when nothing was lost.
  close(): Promise<boolean>;
  snapshot(): EngineSnapshot;
}

// Open engines, so that trashing a note can first save what its editors still hold.
const openEngines = new Set<NoteSaveEngine>();

// Saves every open editor of the note; answers how many could not save.
export async function flushEditorsOf(noteId: number): Promise<number> {
  const mine = [...openEngines].filter((e) => e.snapshot().noteId === noteId);
  // A failed flush is counted as not saved, which the caller reports.
  const results = await Promise.all(mine.map((e) => e.flush().catch(() => false)));
  return results.filter((ok) => !ok).length;
}

export function createNoteSaveEngine(opts: NoteSaveEngineOptions): NoteSaveEngine {
  const { invoke, target } = opts;
  const api = apiOf(invoke);
  const delayMs = opts.delayMs ?? SAVE_DELAY_MS;
  const line = opts.conflictLine ?? CONFLICT_LINE;

  let noteId: number | null = target.kind === 'note' ? target.id : null;
  let rev = 0;
  let base = ''; // the text the back end holds at `rev`, as far as this engine knows
  let local = ''; // the editor's text
  let status: SaveStatus = 'saved';
  let loaded = false;
  let missing = false;
  let error: string | null = null;
  let closed = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let chain: Promise<unknown> = Promise.resolve();

  const snapshot = (): EngineSnapshot => ({ status, body: local, noteId, rev, loaded, missing, error });
  const notify = () => opts.onChange?.(snapshot());
  const setStatus = (s: SaveStatus) => {
    status = s;
    notify();
  };

  // Work runs one piece at a time, in the order it was asked for.
  function enqueue<T>(work: () => Promise<T>): Promise<T> {
    const run = chain.then(work, work);
    // The queue only orders the work; each run reports its own failure.
    chain = run.catch(() => {});
    return run;
  }

  function clearTimer() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  // Takes a stored text as the new base; pending local text is merged with it.
  function adopt(storedBody: string, storedRev: number) {
    const merged = local === base ? storedBody : mergeConflict(local, base, storedBody, line);
    base = storedBody;
    rev = storedRev;
    if (merged !== local) {
      local = merged;
      opts.onBody?.(merged);
    }
  }

  async function ensureNote(): Promise<boolean> {
    if (noteId !== null) return true;
    if (target.kind !== 'video') return false;
    const note = await api.notes.noteCreateForVideo({ videoId: target.videoId });
    noteId = note.id;
    // Another view may have created it first: its text is merged like any other.
    adopt(note.body ?? '', note.rev);
    return true;
  }

  async function save(): Promise<boolean> {
    if (!loaded || missing) return local === base;
    if (local === base) {
      if (status !== 'saved') setStatus('saved');
      return true;
    }
    if (noteId === null && isEmptyBody(local)) {
      setStatus('saved');
      return true;
    }
    setStatus('saving');
    try {
      if (!(await ensureNote())) throw new Error('no note to save into');
      for (let tries = 0; tries < SAVE_TRIES; tries++) {
        if (local === base) break;
        const sending = local;
        const answer = await api.notes.noteSave({ id: noteId!, body: sending, baseRev: rev });
        if (answer.kind === 'saved') {
          base = sending;
          rev = answer.rev;
          error = null;
          setStatus(local === base ? 'saved' : 'unsaved');
          return true;
        }
        adopt(answer.body, answer.rev);
      }
      error = null;
      setStatus(local === base ? 'saved' : 'unsaved');
      return local === base;
    } catch (e) {
      error = typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
      setStatus('unsaved');
      return false;
    }
  }

  const engine: NoteSaveEngine = {
    load: () =>
      enqueue(async () => {
        try {
          const note =
            target.kind === 'note'
              ? await api.notes.noteGet({ id: target.id })
              : await api.notes.noteForVideo({ videoId: target.videoId });
          if (note) {
            noteId = note.id;
            base = local = note.body ?? '';
            rev = note.rev;
          } else {
            missing = target.kind === 'note';
            base = local = '';
          }
          loaded = true;
          error = null;
          opts.onBody?.(local);
          setStatus('saved');
        } catch (e) {
          error = typeof e === 'string' ? e : String(e);
          notify();
        }
      }),

    edit(body) {
      if (closed || !loaded || missing || body === local) return;
      local = body;
      clearTimer();
      if (local === base && status !== 'saving') {
        setStatus('saved');
        return;
      }
      if (status !== 'unsaved') setStatus('unsaved');
      timer = setTimeout(() => {
        timer = null;
        void enqueue(save);
      }, delayMs);
    },

    flush() {
      clearTimer();
      return enqueue(save);
    },

    remoteChanged(change) {
      if (closed || !loaded || change.note_id !== noteId || !(change.rev > rev)) return;
      void enqueue(async () => {
        if (change.rev <= rev) return; // a save of ours got there first
        if (local !== base) {
          clearTimer();
          await save();
          return;
        }
        try {
          const note = await api.notes.noteGet({ id: change.note_id });
          if (note && note.rev > rev) {
            adopt(note.body ?? '', note.rev);
            notify();
          }
        } catch (e) {
          error = typeof e === 'string' ? e : String(e);
          notify();
        }
      });
    },

    async close() {
      if (closed) return local === base;
      closed = true;
      clearTimer();
      try {
        return await enqueue(save);
      } finally {
        openEngines.delete(engine);
      }
    },

    snapshot,
  };
  openEngines.add(engine);
  return engine;
}
