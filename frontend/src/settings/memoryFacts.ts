// The profile's "Focus areas" and "Memory" rules: which weaknesses show, and taking remembered
// facts out and putting them back.
import type { WeakPointTotal } from '../api/memory';
import type { Fact } from './timeline';

export const MAX_FACTS = 30;
export const UNDO_MS = 5000;

// The first five weaknesses flagged at least twice, each with its bar's share of the largest.
export function focusAreas(list: readonly WeakPointTotal[]): { category: string; total: number; sessions: number; share: number }[] {
  const top = list.filter((w) => w.total >= 2).slice(0, 5);
  const max = Math.max(1, ...top.map((w) => w.total));
  return top.map((w) => ({ category: w.category, total: w.total, sessions: w.sessions ?? 0, share: w.total / max }));
}

export interface Removed {
  fact: Fact;
  index: number;
}

export function removeFacts(facts: readonly Fact[], indexes: ReadonlySet<number>): { kept: Fact[]; removed: Removed[] } {
  const kept: Fact[] = [];
  const removed: Removed[] = [];
  facts.forEach((fact, index) => (indexes.has(index) ? removed.push({ fact, index }) : kept.push(fact)));
  return { kept, removed };
}

// Each removed fact goes back where it was, unless an equal one (any case) is there by now.
export function restoreFacts(current: readonly Fact[], removed: readonly Removed[]): Fact[] {
  const out = [...current];
  for (const r of [...removed].sort((a, b) => a.index - b.index)) {
    if (out.some((f) => f.text.toLowerCase() === r.fact.text.toLowerCase())) continue;
    out.splice(Math.min(r.index, out.length), 0, r.fact);
  }
  return out.slice(-MAX_FACTS);
}
