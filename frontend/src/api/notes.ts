// Notes: an item's note and standalone ones, saving with a revision check, the trash.
import type { Invoke } from './call';

// A note as the list shows it; `deleted_at` is set in the trash.
export interface NoteListItem {
  id: number;
  video_id: number | null;
  kind: string;
  title: string;
  preview: string;
  created_at: number;
  updated_at: number;
  media_removed: boolean;
  deleted_at: number | null;
}

export interface StoredNote {
  id: number;
  video_id: number | null;
  title: string | null;
  body: string;
  rev: number;
  created_at?: number;
  updated_at?: number;
  deleted_at?: number | null;
}

// A save names the revision it was based on; a newer stored one answers "conflict" with it.
export type SaveAnswer = { kind: 'saved'; rev: number; updated_at: number } | { kind: 'conflict'; body: string; rev: number };

export function notesClient(call: Invoke) {
  return {
    // Adds a block from an assistant (`source`) at the end of the item's note, made when missing.
    noteAppendToVideo: (a: { videoId: number; html: string; source: 'voice' | 'analysis' | 'feedback' | 'scheduler' }) =>
      call<StoredNote | null>('note_append_to_video', a),
    noteCreateForVideo: (a: { videoId: number }) => call<StoredNote>('note_create_for_video', a),
    // A standalone note carries the title it was made with.
    noteCreateStandalone: (a: { title: string }) => call<StoredNote & { title: string }>('note_create_standalone', a),
    noteDeleteForever: (a: { id: number }) => call<boolean>('note_delete_forever', a),
    noteForVideo: (a: { videoId: number }) => call<StoredNote | null>('note_for_video', a),
    noteGet: (a: { id: number }) => call<StoredNote | null>('note_get', a),
    noteRename: (a: { id: number; title: string }) => call<StoredNote>('note_rename', a),
    noteRestore: (a: { id: number }) => call<{ note: StoredNote; relinked: boolean; fell_back?: boolean }>('note_restore', a),
    noteSave: (a: { id: number; body: string; baseRev: number }) => call<SaveAnswer>('note_save', a),
    noteTrash: (a: { id: number }) => call<boolean>('note_trash', a),
    // Answers the ids removed for good.
    notesEmptyTrash: () => call<number[]>('notes_empty_trash', {}),
    // Rows read by the notes view.
    notesList: (a: { query: string | null }) => call<NoteListItem[]>('notes_list', a),
    notesTrashList: () => call<NoteListItem[]>('notes_trash_list', {}),
  };
}
