// Which of the library's dialogs is open: the row menu (for one item, at a point), the label
// editor (for some items) and the one-line prompt.
import { useState } from 'react';
import type { LibraryItem } from '../rules';
import { usePrompt } from './PromptDialog';

export function useDialogs() {
  const [menu, setMenu] = useState<{ id: number; at: { x: number; y: number } } | null>(null);
  const [labelEditorFor, setLabelEditorFor] = useState<number[] | null>(null);
  const [promptElement, prompt] = usePrompt();

  // The menu opens at the pointer, or below the start of the item's row when the keyboard asks.
  const openMenu = (v: LibraryItem, at?: { x: number; y: number }) => {
    let pos = at;
    if (!pos) {
      const r = document.getElementById(`lib-row-${v.id}`)?.getBoundingClientRect();
      pos = r ? { x: r.left + 24, y: r.bottom } : { x: 100, y: 100 };
    }
    setMenu({ id: v.id, at: pos });
  };

  return {
    menu,
    openMenu,
    closeMenu: () => setMenu(null),
    labelEditorFor,
    editLabels: (ids: number[]) => setLabelEditorFor(ids),
    closeLabelEditor: () => setLabelEditorFor(null),
    promptElement,
    prompt,
  };
}

export type Dialogs = ReturnType<typeof useDialogs>;
