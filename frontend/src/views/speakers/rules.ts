// The speaker library's rules that hold without a page: reading the back end's rows, search,
// sorts, and the deletion that waits five seconds for an Undo.
import { speakerTags } from '../../shared/speakerTags';
import type { Speaker } from '../../store/types';

export interface SpeakerRow {
  id: string;
  name: string;
  role: string;
  hue: number;
  image: string | null;
  description: string;
  tags: string[];
  media_count: number;
  created_at: number;
  updated_at: number;
  pinned_at: number | null;
}

export function readSpeaker(raw: Speaker): SpeakerRow {
  const num = (v: unknown, d = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
  return {
    id: String(raw.id),
    name: typeof raw.name === 'string' ? raw.name : '',
    role: typeof raw.role === 'string' ? raw.role : '',
    hue: num(raw.hue, 200),
    image: typeof raw.image === 'string' && raw.image !== '' ? raw.image : null,
    description: typeof raw.description === 'string' ? raw.description : '',
    tags: speakerTags(raw.tags),
    media_count: num(raw.media_count),
    created_at: num(raw.created_at),
    updated_at: num(raw.updated_at),
    pinned_at: typeof raw.pinned_at === 'number' ? raw.pinned_at : null,
  };
}

export function searchSpeakers(rows: SpeakerRow[], query: string): SpeakerRow[] {
  const q = query.trim().toLocaleLowerCase();
  if (!q) return rows;
  return rows.filter(
    (s) =>
      s.name.toLocaleLowerCase().includes(q) ||
      s.role.toLocaleLowerCase().includes(q) ||
      s.tags.some((t) => t.toLocaleLowerCase().includes(q)),
  );
}

export const SPEAKER_SORTS = ['recent', 'name', 'media', 'newest'] as const;
export type SpeakerSort = (typeof SPEAKER_SORTS)[number];

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

// Pinned speakers come first in every order; ties fall back to the name, then the id, so the
// list never reshuffles between loads.
export function sortSpeakers(rows: SpeakerRow[], sort: SpeakerSort): SpeakerRow[] {
  const byName = (a: SpeakerRow, b: SpeakerRow) => collator.compare(a.name, b.name) || a.id.localeCompare(b.id);
  const key: Record<SpeakerSort, (a: SpeakerRow, b: SpeakerRow) => number> = {
    recent: (a, b) => b.updated_at - a.updated_at,
    name: () => 0,
    media: (a, b) => b.media_count - a.media_count,
    newest: (a, b) => b.created_at - a.created_at,
  };
  return [...rows].sort(
    (a, b) => Number(b.pinned_at !== null) - Number(a.pinned_at !== null) || key[sort](a, b) || byName(a, b),
  );
}

export const UNDO_MS = 5000;

// One deletion waits at a time: starting another, or leaving the view, carries out the waiting
// one at once. Deletions run one after another.
export class PendingDeletion {
  private pending: { ids: string[]; timer: ReturnType<typeof setTimeout> } | null = null;
  private running: Promise<void> = Promise.resolve();

  constructor(
    private readonly remove: (id: string) => Promise<unknown>,
    private readonly onDone: (ids: string[], failures: { id: string; error: string }[]) => void,
    private readonly delayMs = UNDO_MS,
  ) {}

  get waiting(): string[] {
    return this.pending?.ids ?? [];
  }

  start(ids: string[]): void {
    this.commit();
    const timer = setTimeout(() => this.commit(), this.delayMs);
    this.pending = { ids: [...ids], timer };
  }

  // True when there was a deletion to take back.
  undo(): boolean {
    if (!this.pending) return false;
    clearTimeout(this.pending.timer);
    this.pending = null;
    return true;
  }

  // Carries out the waiting deletion now; the answer settles when it has run.
  commit(): Promise<void> {
    const p = this.pending;
    if (!p) return this.running;
    clearTimeout(p.timer);
    this.pending = null;
    this.running = this.running.then(async () => {
      const failures: { id: string; error: string }[] = [];
      for (const id of p.ids) {
        try {
          await this.remove(id);
        } catch (e) {
          failures.push({ id, error: String(e) });
        }
      }
      this.onDone(p.ids, failures);
    });
    return this.running;
  }
}

// A hue in 0..359 from any number the learner or a row holds.
export function normaliseHue(h: number): number {
  if (!Number.isFinite(h)) return 200;
  return ((Math.round(h) % 360) + 360) % 360;
}
