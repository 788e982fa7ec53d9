// Undo and redo stacks of cue edits, and the media they belong to.
import type { SliceCreator } from './context';

export interface UndoSlice {
  undoStack: unknown[];
  redoStack: unknown[];
  pushUndo(entry: unknown): void;
  pushRedo(entry: unknown): void;
  pushUndoKeepRedo(entry: unknown): void;
  popUndo(): unknown | undefined;
  popRedo(): unknown | undefined;
  clearUndoRedo(): void;
  // The media the history belongs to: it survives closing the panel, not opening other media.
  historyVideo: number | null;
  // Keeps the history for this media, emptying it when it belonged to another.
  holdHistoryFor(videoId: number | null): void;
}

export const createUndoSlice: SliceCreator<UndoSlice> = ({ set, get }) => ({
  undoStack: [],
  redoStack: [],
  pushUndo: (entry) => set({ undoStack: [...get().undoStack, entry], redoStack: [] }),
  pushRedo: (entry) => set({ redoStack: [...get().redoStack, entry] }),
  pushUndoKeepRedo: (entry) => set({ undoStack: [...get().undoStack, entry] }),
  popUndo: () => {
    const stack = get().undoStack;
    if (stack.length === 0) return undefined;
    set({ undoStack: stack.slice(0, -1) });
    return stack[stack.length - 1];
  },
  popRedo: () => {
    const stack = get().redoStack;
    if (stack.length === 0) return undefined;
    set({ redoStack: stack.slice(0, -1) });
    return stack[stack.length - 1];
  },
  clearUndoRedo: () => set({ undoStack: [], redoStack: [] }),
  historyVideo: null,
  holdHistoryFor: (videoId) => {
    if (get().historyVideo === videoId) return;
    set({ undoStack: [], redoStack: [], historyVideo: videoId });
  },
});
