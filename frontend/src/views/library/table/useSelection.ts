// Which rows are chosen and where the keyboard cursor stands: clicks with Ctrl/Shift, a marquee,
// the arrow keys, Space, Escape, type-ahead by title, Enter to open and the menu key.
import { useMemo, useRef, useState } from 'react';
import { createTypeahead, typeaheadIndex } from '../../../keyboard/menuKeys';
import { canOpen, clickSelection, type LibraryItem } from '../rules';

interface Needs {
  items: LibraryItem[];
  rows: LibraryItem[];
  onOpen: (v: LibraryItem) => void;
  onMenu: (v: LibraryItem, at?: { x: number; y: number }) => void;
}

export function useSelection({ items, rows, onOpen, onMenu }: Needs) {
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [cursor, setCursor] = useState<number | null>(null);
  const tableRef = useRef<HTMLDivElement>(null);
  const typeahead = useRef(createTypeahead());
  const marqueeBase = useRef<Set<number> | null>(null);

  const order = useMemo(() => rows.map((v) => v.id), [rows]);
  const byId = useMemo(() => new Map(items.map((v) => [v.id, v])), [items]);
  const selection = useMemo(() => items.filter((v) => selected.has(v.id)), [items, selected]);

  const openRow = (v: LibraryItem | undefined) => {
    if (v && canOpen(v)) onOpen(v);
  };

  const selectOnly = (id: number) => {
    setCursor(id);
    setSelected(new Set([id]));
    setAnchor(id);
  };

  const moveCursor = (to: number, extend: boolean) => {
    if (order.length === 0) return;
    const at = Math.max(0, Math.min(order.length - 1, to));
    const id = order[at];
    setCursor(id);
    if (extend) {
      const r = clickSelection({ selected, anchor: anchor ?? cursor ?? id, order }, id, { toggle: false, range: true });
      setSelected(r.selected);
      setAnchor(r.anchor);
    } else {
      setSelected(new Set([id]));
      setAnchor(id);
    }
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.nativeEvent.isComposing) return;
    const at = cursor != null ? order.indexOf(cursor) : -1;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      moveCursor(at < 0 ? (step > 0 ? 0 : order.length - 1) : at + step, e.shiftKey);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      openRow(cursor != null ? byId.get(cursor) : undefined);
    } else if (e.key === ' ') {
      e.preventDefault();
      if (cursor == null) return moveCursor(0, false);
      const next = new Set(selected);
      if (next.has(cursor)) next.delete(cursor);
      else next.add(cursor);
      setSelected(next);
      setAnchor(cursor);
    } else if (e.key === 'Escape') {
      if (selected.size === 0) return;
      e.preventDefault();
      setSelected(new Set());
    } else if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      const v = cursor != null ? byId.get(cursor) : undefined;
      if (v) onMenu(v);
    } else if (e.key.length === 1 && /\p{L}|\p{N}/u.test(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const i = typeaheadIndex(
        rows.map((v) => v.title),
        at,
        typeahead.current.push(e.key),
      );
      if (i >= 0) moveCursor(i, false);
    }
  };

  return {
    selected,
    setSelected,
    cursor,
    selection,
    byId,
    tableRef,
    selectOnly,
    // Down from the search box: into the table, on its first row when none is current.
    enterTable: () => {
      tableRef.current?.focus();
      if (cursor == null) moveCursor(0, false);
    },
    // What the table's own events do to the selection.
    tableHandlers: {
      onRowClick: (id: number, mods: { toggle: boolean; range: boolean }) => {
        const r = clickSelection({ selected, anchor, order }, id, mods);
        setSelected(r.selected);
        setAnchor(r.anchor);
        setCursor(id);
      },
      onOpen: openRow,
      onMenu: (v: LibraryItem, at: { x: number; y: number }) => {
        if (!selected.has(v.id)) {
          setSelected(new Set([v.id]));
          setAnchor(v.id);
        }
        setCursor(v.id);
        onMenu(v, at);
      },
      onMarquee: (ids: number[], additive: boolean) => {
        if (marqueeBase.current == null) marqueeBase.current = additive ? new Set(selected) : new Set();
        const next = new Set(marqueeBase.current);
        for (const id of ids) next.add(id);
        setSelected(next);
      },
      onMarqueeEnd: () => {
        marqueeBase.current = null;
      },
      onKeyDown,
    },
  };
}

export type Selection = ReturnType<typeof useSelection>;
