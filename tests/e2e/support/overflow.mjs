// Whether what the page shows fits where it is shown: a label longer in one language than in
// another must wrap or make room, never be cut or run out of its box. Run over any part of the
// page (the settings window, the player with its panel, the assistant panel, the study views):
//
//   await assertFits(driver, 'the settings window', { within: '[data-testid="settings-window"]' });
//
// The check runs in the page and answers each offender by its text:
// - "cut": the element clips (overflow hidden or clip) and its content is wider or taller than
//   its box, so part of it is not shown; also a list box (<select>) narrower than its chosen
//   option needs, and a field narrower than its placeholder, which cut the label they show. A
//   line of the learner's own text (a note's title) that ends in an ellipsis and carries its
//   whole text as its tooltip is shortened where it shows, not cut;
// - "out of its box": text that does not clip is wider or taller than its own box, so it runs
//   over what is beside or below it;
// - "past its container": the element reaches beyond the left or right edge of the box it is
//   laid out in;
// - "past the window": it reaches beyond the window's left or right edge;
// - "on another control": a button, field, list box or link drawn over part of another one of the
//   same layer (a pop-over covers the page on purpose), so that one of them cannot be read or
//   pressed whole; or, for the groups named in `apart` (CSS selectors, each a part whose controls
//   belong together, such as an answer with its Retry and the rating buttons below it), one of a
//   group against one of another with less than kControlGap pixels between them, so the two read
//   as one;
// - "scrolls sideways": a box named in `scrollsDown` (a list that scrolls up and down only) whose
//   content is wider than it, so the learner would have to scroll sideways to read a line.
// What scrolls sideways on purpose (a scroll box) holds its content by scrolling and is not an
// offender; neither is what is not shown (no size, hidden, transparent) nor drawings (SVG).

// The page-side half: `within` is a CSS selector of the parts to check (the whole page when
// null); `ignore` a CSS selector of elements to leave out, with all they hold; `scrollsDown` a
// CSS selector of the boxes that must not scroll sideways; `apart` a list of CSS selectors of
// groups of controls that keep room between them.
const kCheck = `
const [within, ignore, slack, scrollsDown, apart] = arguments;
const roots = within ? [...document.querySelectorAll(within)] : [document.body];
const out = [];
const seen = new Set();
const letters = /\\p{L}|\\p{N}/u;
const clips = (v) => v === 'hidden' || v === 'clip';
const scrolls = (v) => v === 'auto' || v === 'scroll';
// A form control's value is its text; a progress bar's or a list item's number is not.
const shownText = (el) =>
  (el.innerText || (typeof el.value === 'string' ? el.value : '') || el.getAttribute('aria-label') || el.getAttribute('title') || '').trim().replace(/\\s+/g, ' ');
const ownText = (el) =>
  [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && letters.test(n.textContent)) ||
  (['INPUT', 'SELECT', 'TEXTAREA', 'BUTTON'].includes(el.tagName) && letters.test(shownText(el)));
// The width a list box takes for a text alone in its own font: a plain one of the same font,
// sized by its one option, beside the page's content. The toolkit's arrow and padding are in it.
const probe = document.createElement('select');
probe.style.cssText = 'position: fixed; left: -10000px; top: 0; width: auto; min-width: 0; max-width: none; visibility: hidden;';
probe.append(document.createElement('option'));
document.body.append(probe);
const selectNeeds = (el, text) => {
  const cs = getComputedStyle(el);
  for (const k of ['font', 'appearance', 'paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth', 'borderStyle', 'letterSpacing', 'textTransform', 'boxSizing'])
    probe.style[k] = cs[k];
  probe.options[0].textContent = text;
  return probe.getBoundingClientRect().width;
};
const canvas = document.createElement('canvas').getContext('2d');
const textWidth = (el, text) => {
  const cs = getComputedStyle(el);
  canvas.font = cs.font || [cs.fontStyle, cs.fontWeight, cs.fontSize, cs.fontFamily].join(' ');
  return canvas.measureText(text).width;
};
const where = (el) => el.parentElement?.closest('[data-testid]')?.getAttribute('data-testid') ?? null;
// One line ending in an ellipsis whose whole text is its tooltip: the learner sees where it is
// shortened and can read the rest.
const shortened = (el, cs) =>
  cs.textOverflow === 'ellipsis' && cs.whiteSpace === 'nowrap' && (el.getAttribute('title') ?? '').trim().replace(/\\s+/g, ' ') === shownText(el);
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
const report = (el, why, shown = shownText(el)) => {
  const text = shown.slice(0, 100);
  const key = why + '|' + text;
  if (!text || seen.has(key)) return;
  seen.add(key);
  out.push({ text, why, where: where(el), tag: el.tagName.toLowerCase() });
};
// Whether an element is drawn: it has a size, is visible and not clipped to nothing (text made
// for screen readers alone is, on purpose).
const drawn = (el, cs = getComputedStyle(el), r = el.getBoundingClientRect()) =>
  r.width > 1 && r.height > 1 && cs.visibility === 'visible' && Number(cs.opacity) !== 0 &&
  (cs.clip === 'auto' || cs.clip === '') && (!cs.clipPath || cs.clipPath === 'none');
const kControls = 'button, input:not([type="hidden"]), select, textarea, a[href], [role="button"]';
// The least room between two controls of different groups side by side or one above the other.
const kControlGap = 3;
// The group of \`apart\` a control belongs to, by its place in the list; -1 for none.
const groupOf = (el) => (apart ?? []).findIndex((css) => el.closest(css));
// The part of an element that shows: its box cut by every ancestor that clips or scrolls (what a
// scroll box holds beyond its edge is not drawn there). Null when nothing of it shows.
const shownBox = (el) => {
  const r = el.getBoundingClientRect();
  let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  for (let p = el.parentElement; p && p !== document.documentElement; p = p.parentElement) {
    const cs = getComputedStyle(p);
    if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
    const c = p.getBoundingClientRect();
    box = { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top), right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) };
  }
  return box.right - box.left > slack && box.bottom - box.top > slack ? box : null;
};
// The layer an element is drawn in: the nearest box, itself or an ancestor, placed out of the
// page's flow (a pop-over, a floating panel, a dialog), or none for the page itself. A layer is
// drawn over what lies beneath it on purpose.
const layerOf = (el) => {
  for (let p = el; p; p = p.parentElement) {
    const position = getComputedStyle(p).position;
    if (position === 'absolute' || position === 'fixed') return p;
  }
  return null;
};
for (const root of roots) {
  // Controls over one another in one layer (shown boxes sharing more than a sliver both ways), or
  // of two groups of \`apart\` against one another (sharing it one way, closer than kControlGap
  // the other).
  const controls = [...root.querySelectorAll(kControls)]
    .filter((el) => !el.closest('svg') && !(ignore && el.closest(ignore)) && drawn(el))
    .map((el) => ({ el, box: shownBox(el), layer: layerOf(el), group: groupOf(el) }))
    .filter((c) => c.box);
  for (let i = 0; i < controls.length; i++) {
    const a = controls[i].box;
    for (let j = i + 1; j < controls.length; j++) {
      if (controls[i].layer !== controls[j].layer) continue;
      if (controls[i].el.contains(controls[j].el) || controls[j].el.contains(controls[i].el)) continue;
      const b = controls[j].box;
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      const over = w > slack && h > slack;
      const against = (w > slack && h > -kControlGap) || (h > slack && w > -kControlGap);
      const [gi, gj] = [controls[i].group, controls[j].group];
      if (over || (against && gi >= 0 && gj >= 0 && gi !== gj))
        report(controls[j].el, 'on another control', shownText(controls[j].el) + ' / ' + shownText(controls[i].el));
    }
  }
  if (scrollsDown)
    for (const el of [root, ...root.querySelectorAll(scrollsDown)])
      if (el.matches(scrollsDown) && drawn(el) && el.scrollWidth > el.clientWidth + slack) report(el, 'scrolls sideways', shownText(el));
  for (const el of [root, ...root.querySelectorAll('*')]) {
    if (el.closest('svg') || (ignore && el.closest(ignore))) continue;
    const cs = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    if (!drawn(el, cs, r)) continue;
    const inline = cs.display === 'inline';
    const hasText = letters.test(shownText(el));
    if (!inline && hasText) {
      if (clips(cs.overflowX) && el.scrollWidth > el.clientWidth + slack && !shortened(el, cs)) report(el, 'cut');
      else if (clips(cs.overflowY) && el.scrollHeight > el.clientHeight + slack) report(el, 'cut');
      else if (!clips(cs.overflowX) && !scrolls(cs.overflowX) && ownText(el) && el.scrollWidth > el.clientWidth + slack) report(el, 'out of its box');
      else if (!clips(cs.overflowY) && !scrolls(cs.overflowY) && ownText(el) && el.scrollHeight > el.clientHeight + slack) report(el, 'out of its box');
    }
    if (el.tagName === 'SELECT' && el.selectedOptions[0] && !el.multiple && el.size <= 1) {
      const label = el.selectedOptions[0].textContent.trim();
      if (letters.test(label) && r.width + slack < selectNeeds(el, label)) report(el, 'cut', label);
    }
    if ((el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') && !el.value && letters.test(el.placeholder)) {
      const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      // A text area wraps its placeholder; a one-line field cuts it.
      if (el.tagName === 'INPUT' && textWidth(el, el.placeholder) > room + slack) report(el, 'cut', el.placeholder);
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
probe.remove();
return out;
`;

// The offenders within `within` (CSS selector, the whole page when null), leaving out `ignore`.
// `slack` is how many pixels past an edge still count as inside (sub-pixel layout); the boxes
// matching `scrollsDown` scroll up and down only; the groups of controls `apart` names keep room
// between them.
export function overflowing(driver, { within = null, ignore = null, slack = 1, scrollsDown = null, apart = null } = {}) {
  return driver.executeScript(kCheck, within, ignore, slack, scrollsDown, apart);
}

export const describeOffenders = (list) =>
  list.map((o) => `${JSON.stringify(o.text)} ${o.why} (<${o.tag}>${o.where ? ` in ${o.where}` : ''})`).join('; ');

// Fails, naming each offender by its text, when anything in `within` does not fit.
export async function assertFits(driver, what, options = {}) {
  const list = await overflowing(driver, options);
  if (list.length) throw new Error(`${what}: ${list.length} element(s) do not fit: ${describeOffenders(list)}`);
}
