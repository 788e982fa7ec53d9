// The card that takes the focus once the notes list is drawn again.
import { useEffect } from 'react';
import type { NotesEvent } from './notesModel';
import type { NoteRow } from './rules';
import type { NoteLines } from './useNoteLines';

// The card asked for is scrolled into sight and focused on the next frame, once it is drawn.
export function useCardFocus(focusId: number | null, shown: readonly NoteRow[], { virtual, cols }: NoteLines, dispatch: (e: NotesEvent) => unknown) {
  useEffect(() => {
    if (focusId === null) return;
    const at = shown.findIndex((r) => r.id === focusId);
    if (at < 0) return;
    virtual.scrollToIndex(Math.floor(at / cols));
    requestAnimationFrame(() => {
      document.querySelector<HTMLElement>(`[data-note-card="${focusId}"]`)?.focus();
      dispatch({ type: 'cardFocused' });
    });
  }, [focusId, shown]);
}
