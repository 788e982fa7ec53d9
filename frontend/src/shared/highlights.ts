import { isHexColour } from './colours';

export interface Highlight {
  exact: string;
  prefix: string;
  suffix: string;
  color?: string;
  textColor?: string;
}

const chars = (s: string) => Array.from(s).length;

function validHighlight(h: unknown): h is Highlight {
  if (typeof h !== 'object' || h === null) return false;
  const x = h as Record<string, unknown>;
  if (typeof x.exact !== 'string' || chars(x.exact) < 1 || chars(x.exact) > 500) return false;
  if (typeof x.prefix !== 'string' || chars(x.prefix) > 32) return false;
  if (typeof x.suffix !== 'string' || chars(x.suffix) > 32) return false;
  if (x.color !== undefined && !isHexColour(x.color)) return false;
  if (x.textColor !== undefined && !isHexColour(x.textColor)) return false;
  return x.color !== undefined || x.textColor !== undefined;
}

// One bad entry makes the whole list unreadable: a partly valid list was not written by us.
export function parseHighlights(text: unknown): Highlight[] {
  let v: unknown = text;
  if (typeof text === 'string') {
    try {
      v = JSON.parse(text);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(v) || !v.every(validHighlight)) return [];
  return v as Highlight[];
}

export interface Segment {
  text: string;
  highlight?: Highlight;
}

function sharedSuffix(a: string, b: string): number {
  let n = 0;
  while (n < a.length && n < b.length && a[a.length - 1 - n] === b[b.length - 1 - n]) n++;
  return n;
}
function sharedPrefix(a: string, b: string): number {
  let n = 0;
  while (n < a.length && n < b.length && a[n] === b[n]) n++;
  return n;
}

// Where a highlight sits in `text`: the occurrence of its exact text whose surroundings best
// match the stored prefix and suffix (the first one on ties), or -1.
export function anchorHighlight(text: string, h: Highlight): number {
  let best = -1;
  let bestScore = -1;
  for (let at = text.indexOf(h.exact); at >= 0; at = text.indexOf(h.exact, at + 1)) {
    const score = sharedSuffix(h.prefix, text.slice(0, at)) + sharedPrefix(h.suffix, text.slice(at + h.exact.length));
    if (score > bestScore) {
      best = at;
      bestScore = score;
    }
  }
  return best;
}

export function highlightSegments(text: string, highlights: Highlight[]): Segment[] {
  const placed: { start: number; end: number; h: Highlight }[] = [];
  for (const h of highlights) {
    const at = anchorHighlight(text, h);
    if (at < 0) continue;
    const end = at + h.exact.length;
    if (placed.some((p) => at < p.end && end > p.start)) continue;
    placed.push({ start: at, end, h });
  }
  placed.sort((a, b) => a.start - b.start);
  const out: Segment[] = [];
  let pos = 0;
  for (const p of placed) {
    if (p.start > pos) out.push({ text: text.slice(pos, p.start) });
    out.push({ text: text.slice(p.start, p.end), highlight: p.h });
    pos = p.end;
  }
  if (pos < text.length || out.length === 0) out.push({ text: text.slice(pos) });
  return out;
}

export function newHighlight(
  text: string,
  start: number,
  end: number,
  colours: { color?: string; textColor?: string },
): Highlight {
  return {
    exact: text.slice(start, end),
    prefix: text.slice(Math.max(0, start - 32), start),
    suffix: text.slice(end, end + 32),
    ...(colours.color ? { color: colours.color } : {}),
    ...(colours.textColor ? { textColor: colours.textColor } : {}),
  };
}
