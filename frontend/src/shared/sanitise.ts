// The rich-text sanitiser for notes and cue notes: a fixed set of tags survives with no
// attributes beyond the editor's task-list and highlight markers. Other elements are unwrapped
// (their text stays); elements whose content is code or embedded documents go with it.
import { HIGHLIGHT_COLOURS } from './colours';

const ALLOWED = new Set([
  'p', 'br', 'strong', 'b', 'em', 'i', 'u', 's', 'code', 'pre', 'blockquote',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'hr', 'mark', 'a', 'section',
]);

const AI_SOURCES = new Set(['voice', 'analysis', 'feedback', 'scheduler']);

// Text set into HTML that we build ourselves: model replies and transcripts never become markup.
export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

// Links survive only as web or e-mail addresses; anything else (script, data, file) loses its
// address and so its link, keeping its text.
export function isSafeLink(href: string): boolean {
  try {
    const url = new URL(href.trim());
    return url.protocol === 'http:' || url.protocol === 'https:' || url.protocol === 'mailto:';
  } catch {
    return false;
  }
}
const DROPPED = new Set(['script', 'style', 'iframe', 'object', 'embed', 'template', 'noscript', 'svg', 'math', 'head', 'title']);

function keptAttributes(tag: string, el: Element): [string, string][] {
  const out: [string, string][] = [];
  const type = el.getAttribute('data-type');
  if (tag === 'ul' && type === 'taskList') out.push(['data-type', 'taskList']);
  if (tag === 'li') {
    if (type === 'taskItem') out.push(['data-type', 'taskItem']);
    const checked = el.getAttribute('data-checked');
    if (checked === 'true' || checked === 'false') out.push(['data-checked', checked]);
  }
  // A block an assistant added, with where it came from, until the learner keeps or removes it.
  if (tag === 'section' && el.hasAttribute('data-ai-addition')) {
    out.push(['data-ai-addition', '']);
    const source = el.getAttribute('data-source');
    if (source && AI_SOURCES.has(source)) out.push(['data-source', source]);
    const at = el.getAttribute('data-added-at');
    if (at && /^\d{1,15}$/.test(at)) out.push(['data-added-at', at]);
  }
  if (tag === 'a') {
    const href = el.getAttribute('href');
    if (href && isSafeLink(href)) out.push(['href', href.trim()]);
  }
  if (tag === 'mark') {
    const colour = el.getAttribute('data-color');
    if (colour && HIGHLIGHT_COLOURS.some((c) => c.toLowerCase() === colour.toLowerCase())) out.push(['data-color', colour]);
  }
  return out;
}

function clean(source: Node, target: Node, doc: Document): void {
  for (const child of Array.from(source.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      target.appendChild(doc.createTextNode(child.textContent ?? ''));
      continue;
    }
    if (child.nodeType !== Node.ELEMENT_NODE) continue;
    const el = child as Element;
    const tag = el.tagName.toLowerCase();
    if (DROPPED.has(tag)) continue;
    if (
      !ALLOWED.has(tag) ||
      (tag === 'a' && !isSafeLink(el.getAttribute('href') ?? '')) ||
      (tag === 'section' && !el.hasAttribute('data-ai-addition'))
    ) {
      clean(el, target, doc);
      continue;
    }
    const copy = doc.createElement(tag);
    for (const [k, v] of keptAttributes(tag, el)) copy.setAttribute(k, v);
    clean(el, copy, doc);
    target.appendChild(copy);
  }
}

export function sanitiseRichText(html: string): string {
  const parsed = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  const out = document.implementation.createHTMLDocument('');
  const holder = out.createElement('div');
  clean(parsed.body, holder, out);
  return holder.innerHTML;
}
