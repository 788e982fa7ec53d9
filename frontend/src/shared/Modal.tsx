// The modal behaviour every dialog shares: focus moves in on opening and back on closing, Tab
// cycles inside, Escape closes only the topmost open dialog, and a click on the backdrop itself
// closes it.
import { useEffect, useRef, type ReactNode, type RefObject } from 'react';
import { FOCUSABLE, firstControl, focusBack } from './focus';
import { useWindowKeys } from './useWindowKeys';

const openStack: symbol[] = [];

interface Props {
  onClose: () => void;
  label: string;
  children: ReactNode;
  className?: string;
  testId?: string;
  closeOnBackdrop?: boolean;
  // Escape runs this instead of closing (a dialog that first clears a filter).
  onEscape?: () => void;
}

// The modal behaviour for a dialog box already on screen: call it from the component that
// mounts with the dialog. Escape runs `onEscape` while this dialog is the topmost one.
export function useDialogFocus(box: RefObject<HTMLElement | null>, onEscape: () => void): void {
  const escapeRef = useRef(onEscape);
  escapeRef.current = onEscape;

  const self = useRef<symbol | null>(null);

  useEffect(() => {
    const me = Symbol('dialog');
    self.current = me;
    openStack.push(me);
    const before = document.activeElement;
    // A dialog marks the field to fill first with data-autofocus; else its first control.
    (firstControl(box.current) ?? box.current)?.focus();
    return () => {
      const at = openStack.indexOf(me);
      if (at >= 0) openStack.splice(at, 1);
      // Back where the learner was; when that is gone (or was the page itself), to the page's
      // main control.
      focusBack(before);
    };
  }, []);

  useWindowKeys(
    {
      keydown: (e) => {
        if (!self.current || openStack[openStack.length - 1] !== self.current) return;
        if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          escapeRef.current();
          return;
        }
        if (e.key !== 'Tab' || !box.current) return;
        const items = Array.from(box.current.querySelectorAll<HTMLElement>(FOCUSABLE));
        if (items.length === 0) {
          e.preventDefault();
          return;
        }
        const active = document.activeElement;
        const i = items.indexOf(active as HTMLElement);
        // Inside the dialog the browser's own Tab moves on, so the focus ring shows as it does
        // everywhere else; only at either end is the focus wrapped by hand. From a group inside
        // that Tab does not stop at (one that took the focus after a step) it moves on too, to
        // the control after it or before it; from the dialog itself to the first or the last.
        const toward = e.shiftKey ? Node.DOCUMENT_POSITION_PRECEDING : Node.DOCUMENT_POSITION_FOLLOWING;
        const onPart = i < 0 && !!active && active !== box.current && box.current.contains(active);
        const wraps = onPart ? !items.some((el) => active.compareDocumentPosition(el) & toward) : i < 0 || (e.shiftKey ? i === 0 : i === items.length - 1);
        if (!wraps) return;
        const next = e.shiftKey ? items.length - 1 : 0;
        e.preventDefault();
        items[next].focus({ focusVisible: true } as FocusOptions);
      },
    },
    { capture: true, on: 'document' },
  );
}

export function Modal({ onClose, label, children, className, testId, closeOnBackdrop = true, onEscape }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useDialogFocus(box, () => (onEscape ?? closeRef.current)());

  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (closeOnBackdrop && e.target === e.currentTarget) closeRef.current();
      }}
    >
      <div ref={box} className={`modal ${className ?? ''}`} role="dialog" aria-modal="true" aria-label={label} tabIndex={-1} data-testid={testId}>
        {children}
      </div>
    </div>
  );
}
