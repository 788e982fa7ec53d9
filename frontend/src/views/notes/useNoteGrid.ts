// The notes list's drawing surface: the cards in lines of three (a grid) or one (a list), only the
// lines in sight in the page, and the card that takes the focus once the list is drawn again.
import { useEffect, useRef } from 'react';
import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import type { Layout, NotesEvent } from './notesModel';
import type { NoteRow } from './rules';

const LIST_ROW = 84;
const GRID_ROW = 150;

export interface NoteLines {
  listRef: React.RefObject<HTMLDivElement | null>;
  virtual: Virtualizer<HTMLDivElement, Element>;
  cols: number;
  rowHeight: number;
}

export function useNoteLines(count: number, layout: Layout): NoteLines {
  const listRef = useRef<HTMLDivElement>(null);
  const cols = layout === 'grid' ? 3 : 1;
  const rowHeight = layout === 'grid' ? GRID_ROW : LIST_ROW;
  const virtual = useVirtualizer({
    count: Math.ceil(count / cols),
    getScrollElement: () => listRef.current,
    estimateSize: () => rowHeight,
    overscan: 4,
  });
  useEffect(() => virtual.measure(), [layout]);
  return { listRef, virtual, cols, rowHeight };
}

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
