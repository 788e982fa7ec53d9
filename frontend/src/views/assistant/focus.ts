// Where the keyboard focus goes as parts of the panel close: back to the control that opened what
// closed (what opens takes its first control, `firstControl` of shared/focus).
import { canFocus, focusIsFree, focusOn } from '../../shared/focus';

// After a part of the page went away, the focus it held has fallen to the page's body: it goes
// back to `opener`. A focus the learner has put elsewhere meanwhile stays where it is. Answers
// whether it moved the focus.
export const returnFocus = (opener: HTMLElement | null, doc: Document = document): boolean =>
  focusIsFree(null, doc) && canFocus(opener) && focusOn(opener);
