import type { KeyValueStorage } from '../store/storage';

export const HIGHLIGHT_COLOURS = ['#fde047', '#86efac', '#93c5fd'] as const;
export const TEXT_COLOURS = ['#dc2626', '#16a34a', '#2563eb'] as const;
export const LABEL_COLOURS = ['#ef4444', '#f59e0b', '#10b981', '#3b82f6', '#8b5cf6', '#ec4899'] as const;

export type ColourKind = 'highlight' | 'textColor' | 'label';

const KINDS: Record<ColourKind, { key: string; palette: readonly string[]; max: number }> = {
  highlight: { key: 'sub-highlight-recent', palette: HIGHLIGHT_COLOURS, max: 4 },
  textColor: { key: 'sub-textcolor-recent', palette: TEXT_COLOURS, max: 4 },
  label: { key: 'lib-label-recent', palette: LABEL_COLOURS, max: 1 },
};

export const isHexColour = (c: unknown): c is string => typeof c === 'string' && /^#[0-9a-fA-F]{6}$/.test(c);

export function recentColours(storage: KeyValueStorage, kind: ColourKind): string[] {
  try {
    const v = JSON.parse(storage.getItem(KINDS[kind].key) ?? '[]');
    return Array.isArray(v) ? v.filter(isHexColour) : [];
  } catch {
    return [];
  }
}

// Remembers a custom colour (one outside the kind's palette) as the most recent one.
export function useColour(storage: KeyValueStorage, kind: ColourKind, colour: string): string[] {
  const { key, palette, max } = KINDS[kind];
  const recent = recentColours(storage, kind);
  if (!isHexColour(colour)) return recent;
  const lower = colour.toLowerCase();
  if (palette.some((p) => p.toLowerCase() === lower)) return recent;
  const next = [colour, ...recent.filter((c) => c.toLowerCase() !== lower)].slice(0, max);
  storage.setItem(key, JSON.stringify(next));
  return next;
}

function luminance(hex: string): number {
  const ch = [1, 3, 5].map((i) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
}

function contrast(a: number, b: number): number {
  const [hi, lo] = a > b ? [a, b] : [b, a];
  return (hi + 0.05) / (lo + 0.05);
}

export function readableTextColour(background: string): '#101010' | '#ffffff' {
  if (!isHexColour(background)) return '#101010';
  const bg = luminance(background);
  return contrast(bg, luminance('#ffffff')) > contrast(bg, luminance('#101010')) ? '#ffffff' : '#101010';
}
