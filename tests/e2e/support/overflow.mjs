// Whether what the page shows fits where it is shown: a label longer in one language than in
// another must wrap or make room, never be cut or run out of its box. Run over any part of the
// page (the settings window, the player with its panel, the assistant panel, the study views):
//
//   await assertFits(driver, 'the settings window', { within: '[data-testid="settings-window"]' });
//
// The check runs in the page and answers each offender by its text:
// - "cut": the element clips (overflow hidden or clip) and its content is wider or taller than
//   its box, so part of it is not shown;
// - "out of its box": text that does not clip is wider than its own box, so it runs over what is
//   beside it;
// - "past its container": the element reaches beyond the left or right edge of the box it is
//   laid out in;
// - "past the window": it reaches beyond the window's left or right edge.
// What scrolls sideways on purpose (a scroll box) holds its content by scrolling and is not an
// offender; neither is what is not shown (no size, hidden, transparent) nor drawings (SVG).

// The page-side half: `within` is a CSS selector of the parts to check (the whole page when
// null); `ignore` a CSS selector of elements to leave out, with all they hold.
const kCheck = `
const [within, ignore, slack] = arguments;
const roots = within ? [...document.querySelectorAll(within)] : [document.body];
const out = [];
const seen = new Set();
const letters = /\\p{L}|\\p{N}/u;
const clips = (v) => v === 'hidden' || v === 'clip';
const scrolls = (v) => v === 'auto' || v === 'scroll';
const shownText = (el) =>
  (el.innerText || el.value || el.getAttribute('aria-label') || el.getAttribute('title') || '').trim().replace(/\\s+/g, ' ');
const ownText = (el) =>
  [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && letters.test(n.textContent)) ||
  (['INPUT', 'SELECT', 'TEXTAREA', 'BUTTON'].includes(el.tagName) && letters.test(shownText(el)));
const where = (el) => el.parentElement?.closest('[data-testid]')?.getAttribute('data-testid') ?? null;
// The box an element is laid out in: its parent, past wrappers that make no box of their own.
const containerOf = (el) => {
  let p = el.parentElement;
  while (p && getComputedStyle(p).display === 'contents') p = p.parentElement;
  return p;
};
// True when an ancestor scrolls sideways: what lies past its edge is reached by scrolling.
const inSideScroll = (el) => {
  for (let p = el.parentElement; p; p = p.parentElement) if (scrolls(getComputedStyle(p).overflowX)) return true;
  return false;
};
const report = (el, why) => {
  const text = shownText(el).slice(0, 100);
  const key = why + '|' + text;
  if (!text || seen.has(key)) return;
  seen.add(key);
  out.push({ text, why, where: where(el), tag: el.tagName.toLowerCase() });
};
for (const root of roots) {
  for (const el of [root, ...root.querySelectorAll('*')]) {
    if (el.closest('svg') || (ignore && el.closest(ignore))) continue;
    const cs = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    if (r.width <= 1 || r.height <= 1 || cs.visibility !== 'visible' || Number(cs.opacity) === 0) continue;
    // Text made for screen readers alone is clipped to nothing on purpose.
    if (cs.clip !== 'auto' && cs.clip !== '' || (cs.clipPath && cs.clipPath !== 'none')) continue;
    const inline = cs.display === 'inline';
    const hasText = letters.test(shownText(el));
    if (!inline && hasText) {
      if (clips(cs.overflowX) && el.scrollWidth > el.clientWidth + slack) report(el, 'cut');
      else if (clips(cs.overflowY) && el.scrollHeight > el.clientHeight + slack) report(el, 'cut');
      else if (!clips(cs.overflowX) && !scrolls(cs.overflowX) && ownText(el) && el.scrollWidth > el.clientWidth + slack) report(el, 'out of its box');
    }
    if (!ownText(el) || inSideScroll(el)) continue;
    if (r.left < -slack || r.right > window.innerWidth + slack) {
      report(el, 'past the window');
      continue;
    }
    // A positioned element (a pop-over, a badge) is placed on purpose; the window still bounds it.
    if (cs.position === 'absolute' || cs.position === 'fixed') continue;
    const c = containerOf(el);
    if (!c || c === document.documentElement) continue;
    const cr = c.getBoundingClientRect();
    if (r.left < cr.left - slack || r.right > cr.right + slack) report(el, 'past its container');
  }
}
return out;
`;

// The offenders within `within` (CSS selector, the whole page when null), leaving out `ignore`.
// `slack` is how many pixels past an edge still count as inside (sub-pixel layout).
export function overflowing(driver, { within = null, ignore = null, slack = 1 } = {}) {
  return driver.executeScript(kCheck, within, ignore, slack);
}

export const describeOffenders = (list) =>
  list.map((o) => `${JSON.stringify(o.text)} ${o.why} (<${o.tag}>${o.where ? ` in ${o.where}` : ''})`).join('; ');

// Fails, naming each offender by its text, when anything in `within` does not fit.
export async function assertFits(driver, what, options = {}) {
  const list = await overflowing(driver, options);
  if (list.length) throw new Error(`${what}: ${list.length} element(s) do not fit: ${describeOffenders(list)}`);
}
