// The learner profile's timeline: the days with level assessments and remembered facts, and the
// month grid they are shown on.
import type { LevelEntry } from '../shared/levelAssessment';

// Weeks start on Monday for an Italian interface and on Sunday otherwise (0 = Sunday).
export function weekStart(uiLang: string): 0 | 1 {
  return uiLang === 'it' ? 1 : 0;
}

export interface Fact {
  text: string;
  addedAt: string;
}

export type TimelineEvent =
  | { kind: 'level-up'; level: string; prev: string }
  | { kind: 'level-checked'; level: string }
  | { kind: 'fact'; text: string };

const SCALE = ['A1', 'A2', 'B1', 'B2', 'C1', 'C2'];
const rank = (level: string) => SCALE.indexOf(level.replace(/\+$/, ''));

// Events by day ("YYYY-MM-DD"): an assessment is a level-up when it stands above the one before it
// on the A1..C2 scale.
export function timelineEvents(history: LevelEntry[], facts: Fact[]): Map<string, TimelineEvent[]> {
  const days = new Map<string, TimelineEvent[]>();
  const add = (day: string, e: TimelineEvent) => {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(day)) return;
    days.set(day, [...(days.get(day) ?? []), e]);
  };
  history.forEach((h, i) => {
    const prev = i > 0 ? history[i - 1].level : null;
    if (prev && rank(h.level) > rank(prev)) add(h.date, { kind: 'level-up', level: h.level, prev });
    else add(h.date, { kind: 'level-checked', level: h.level });
  });
  for (const f of facts) add(String(f.addedAt ?? '').slice(0, 10), { kind: 'fact', text: f.text });
  return days;
}

// The latest day with something on it, else `today`.
export function openingDay(days: Map<string, TimelineEvent[]>, today: string): string {
  const all = [...days.keys()].sort();
  return all.at(-1) ?? today;
}

export const dayKey = (y: number, m: number, d: number) =>
  `${y}-${String(m + 1).padStart(2, '0')}-${String(d).padStart(2, '0')}`;

// The month's cells in weeks beginning on `weekStart` (0 Sunday, 1 Monday): null before the 1st.
export function monthCells(year: number, month: number, weekStart: 0 | 1): (string | null)[] {
  const first = new Date(year, month, 1).getDay();
  const lead = (first - weekStart + 7) % 7;
  const count = new Date(year, month + 1, 0).getDate();
  const cells: (string | null)[] = Array.from({ length: lead }, () => null);
  for (let d = 1; d <= count; d++) cells.push(dayKey(year, month, d));
  return cells;
}
