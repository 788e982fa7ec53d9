// Where the keyboard focus goes when something opens or closes, so that a keyboard learner goes
// on from there instead of from the top of the page: into what opened (the control marked
// data-autofocus, else its first control); after a result, to the control marked
// data-continue (a retry, the next step); and, when something closes, back on the control that
// opened it, or the page's main control when that is gone.

export const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The page's main control: the current view's control marked data-main-control, else the
// navigation entry of the current view.
const MAIN_CONTROLS = ['[data-main-control]', '[aria-current="page"]'];

// Whether `el` can take the focus: in the page, not disabled, not inside something hidden.
export function canFocus(el: Element | null | undefined): el is HTMLElement {
  if (!el || !el.isConnected || !(el instanceof HTMLElement)) return false;
  if ((el as HTMLButtonElement).disabled) return false;
  if (el.closest('[hidden], [inert], [aria-hidden="true"]')) return false;
  if (el instanceof HTMLInputElement && el.type === 'hidden') return false;
  return el.matches(FOCUSABLE) || el.tabIndex >= 0;
}

// The control a keyboard learner starts with inside `root`: the one marked data-autofocus,
// else the first control that can take the focus and that Tab reaches (one taken out of the tab
// order is skipped).
export function firstControl(root: ParentNode | null | undefined): HTMLElement | null {
  if (!root) return null;
  const marked = root.querySelector('[data-autofocus]');
  if (canFocus(marked)) return marked;
  for (const el of root.querySelectorAll(FOCUSABLE)) if (canFocus(el) && el.tabIndex >= 0) return el;
  return null;
}

// Where a learner continues after a result shown inside `root`: the control marked
// data-continue, else the first control.
export function continueControl(root: ParentNode | null | undefined): HTMLElement | null {
  const marked = root?.querySelector('[data-continue]');
  return canFocus(marked) ? marked : firstControl(root);
}

// Where the focus goes back to when something closes, in order of choice: the control that
// opened it (an element, or a selector for one drawn again meanwhile) while it can take the
// focus, then the page's main controls.
function returnCandidates(opener: Element | string | null | undefined, doc: Document): HTMLElement[] {
  const out: HTMLElement[] = [];
  const el = typeof opener === 'string' ? doc.querySelector(opener) : opener;
  if (canFocus(el) && el !== doc.body) out.push(el);
  for (const selector of MAIN_CONTROLS) {
    for (const main of doc.querySelectorAll(selector)) if (canFocus(main)) out.push(main as HTMLElement);
  }
  return out;
}

export function returnTarget(opener: Element | string | null | undefined, doc: Document = document): HTMLElement | null {
  return returnCandidates(opener, doc)[0] ?? null;
}

// Puts the focus back (returnTarget), passing over a candidate the web view refuses (one not
// drawn, say); answers whether one took it.
export function focusBack(opener: Element | string | null | undefined, doc: Document = document): boolean {
  return returnCandidates(opener, doc).some(focusOn);
}

// Whether moving the focus keeps the learner's place: only while the focus is lost (on the
// page's body, or nowhere) or still inside `root`.
export function focusIsFree(root: Element | null | undefined, doc: Document = document): boolean {
  const active = doc.activeElement;
  return !active || active === doc.body || (!!root && root.contains(active));
}

// Moves the focus to `el` (when there is one) and answers whether it took it.
export function focusOn(el: HTMLElement | null): boolean {
  if (!el) return false;
  el.focus();
  return el.ownerDocument.activeElement === el;
}
