// Keyboard behaviour of a pop-up menu: arrows, Home and End, Tab kept inside, Escape to close,
// type-ahead, and the focus given back when the menu closes.
import { useEffect, useRef } from 'react';

export const TYPEAHEAD_RESET_MS = 600;

// The first item after `current` (wrapping) whose trimmed, lower-case text starts with
// `buffer`, or -1. A longer buffer also accepts the current item itself, so that typing on
// refines the match instead of skipping past it.
export function typeaheadIndex(texts: readonly string[], current: number, buffer: string): number {
  const n = texts.length;
  if (n === 0 || !buffer) return -1;
  const b = buffer.toLowerCase();
  const startOffset = buffer.length > 1 ? 0 : 1;
  for (let k = 0; k < n; k++) {
    const i = (((current + startOffset + k) % n) + n) % n;
    if (texts[i].trim().toLowerCase().startsWith(b)) return i;
  }
  return -1;
}

export function createTypeahead(now: () => number = Date.now) {
  let buffer = '';
  let last = -Infinity;
  return {
    push(ch: string): string {
      const t = now();
      buffer = t - last > TYPEAHEAD_RESET_MS ? ch : buffer + ch;
      last = t;
      return buffer;
    },
  };
}

export function menuItems(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>('button, a[href], [role="menuitem"]')).filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getAttribute('aria-disabled') !== 'true',
  );
}

// Wires the menu whose root element gets the returned ref while `open` holds.
export function withMenuKeys<T extends HTMLElement = HTMLDivElement>(open: boolean, onClose: () => void) {
  const ref = useRef<T>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!open) return;
    const root = ref.current;
    if (!root) return;
    const before = document.activeElement as HTMLElement | null;
    const typeahead = createTypeahead();
    menuItems(root)[0]?.focus();

    const onKey = (e: KeyboardEvent) => {
      if (e.isComposing || e.keyCode === 229) return;
      const items = menuItems(root);
      const i = items.indexOf(document.activeElement as HTMLElement);
      const go = (j: number) => {
        e.preventDefault();
        items[(j + items.length) % items.length]?.focus();
      };
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        close.current();
        return;
      }
      if (items.length === 0) return;
      if (e.key === 'ArrowDown') return go(i + 1);
      if (e.key === 'ArrowUp') return go(i < 0 ? items.length - 1 : i - 1);
      if (e.key === 'Home') return go(0);
      if (e.key === 'End') return go(items.length - 1);
      if (e.key === 'Tab') return go(e.shiftKey ? (i < 0 ? items.length - 1 : i - 1) : i + 1);
      if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey && e.key !== ' ') {
        const at = typeaheadIndex(
          items.map((el) => el.textContent ?? ''),
          i,
          typeahead.push(e.key),
        );
        if (at >= 0) go(at);
      }
    };
    root.addEventListener('keydown', onKey);
    return () => {
      root.removeEventListener('keydown', onKey);
      before?.focus?.();
    };
  }, [open]);

  return ref;
}
