// Where the keyboard focus goes as parts of the panel open and close: into the first control of
// what opened, and back to the control that opened what closed.

const CONTROLS = 'textarea, input, select, button, a[href], [tabindex]';

// The first control of `root` a learner can reach with Tab: enabled, shown, not taken out of
// the tab order.
export function firstControl(root: ParentNode | null): HTMLElement | null {
  if (!root) return null;
  for (const el of root.querySelectorAll<HTMLElement>(CONTROLS)) {
    if ((el as HTMLInputElement).disabled || el.tabIndex < 0 || el.hidden || el.closest('[hidden], [inert]')) continue;
    if (el instanceof HTMLInputElement && el.type === 'hidden') continue;
    return el;
  }
  return null;
}

// After a part of the page went away, the focus it held has fallen to the page's body: it goes
// back to `opener`. A focus the learner has put elsewhere meanwhile stays where it is. Answers
// whether it moved the focus.
export function returnFocus(opener: HTMLElement | null, doc: Document = document): boolean {
  if (!opener?.isConnected || (opener as HTMLButtonElement).disabled) return false;
  const at = doc.activeElement;
  if (at && at !== doc.body && at.isConnected) return false;
  opener.focus();
  return doc.activeElement === opener;
}
