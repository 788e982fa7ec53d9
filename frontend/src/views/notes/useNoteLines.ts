// The notes list's drawing surface: the cards in lines of three (a grid) or one (a list), and only
// the lines in sight in the page.
import { useEffect, useRef } from 'react';
import { useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import type { Layout } from './notesModel';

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
