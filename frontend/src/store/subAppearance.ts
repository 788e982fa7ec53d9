import { isPlainObject, readJson, type KeyValueStorage } from './storage';

export type SubFontFamily = 'system' | 'sans' | 'serif' | 'mono';
export interface SubAppearance {
  fontSize: number;
  bottomPct: number;
  bgAlpha: number;
  fontFamily: SubFontFamily;
  showSecondary: boolean;
}

export const DEFAULT_SUB_APPEARANCE: SubAppearance = {
  fontSize: 17,
  bottomPct: 6,
  bgAlpha: 0.62,
  fontFamily: 'system',
  showSecondary: true,
};

export const SUB_FONT_FAMILIES: Record<SubFontFamily, string> = {
  system: 'inherit',
  sans: 'Helvetica, Arial, sans-serif',
  serif: 'Georgia, "Times New Roman", serif',
  mono: 'SFMono-Regular, Menlo, Consolas, monospace',
};

// A missing field takes its default; a present value that is not a finite number takes the
// lower bound (it was written by something, just not a number we can use).
function clampField(v: unknown, lo: number, hi: number, dflt: number): number {
  if (v === undefined) return dflt;
  if (typeof v !== 'number' || !Number.isFinite(v)) return lo;
  return Math.min(hi, Math.max(lo, v));
}

export function normaliseSubAppearance(raw: unknown): SubAppearance {
  if (!isPlainObject(raw)) return { ...DEFAULT_SUB_APPEARANCE };
  const d = DEFAULT_SUB_APPEARANCE;
  const family = raw.fontFamily;
  return {
    fontSize: clampField(raw.fontSize, 14, 40, d.fontSize),
    bottomPct: clampField(raw.bottomPct, 0, 30, d.bottomPct),
    bgAlpha: clampField(raw.bgAlpha, 0, 1, d.bgAlpha),
    fontFamily: typeof family === 'string' && family in SUB_FONT_FAMILIES ? (family as SubFontFamily) : d.fontFamily,
    showSecondary: typeof raw.showSecondary === 'boolean' ? raw.showSecondary : d.showSecondary,
  };
}

export function readSubAppearance(storage: KeyValueStorage): SubAppearance {
  return normaliseSubAppearance(readJson<unknown>(storage, 'sub-appearance'));
}
