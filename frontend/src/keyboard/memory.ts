// The palette's memory of the commands used: local storage "command-frecency:v1", an object
// from action id to {count, last}; a use counts for half as much every 7 days.
import { isPlainObject, type KeyValueStorage } from '../store/storage';

export const MEMORY_KEY = 'command-frecency:v1';
export const MEMORY_LIMIT = 50;
const HALF_LIFE_MS = 7 * 24 * 60 * 60 * 1000;

export interface MemoryEntry {
  count: number;
  last: number;
}

export function memoryScore(e: MemoryEntry, now: number): number {
  const age = Math.max(0, now - e.last);
  return e.count * Math.pow(0.5, age / HALF_LIFE_MS);
}

// Entries of any other shape are dropped.
export function readMemory(storage: KeyValueStorage): Record<string, MemoryEntry> {
  let parsed: unknown;
  try {
    const raw = storage.getItem(MEMORY_KEY);
    if (raw == null) return {};
    parsed = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!isPlainObject(parsed)) return {};
  const out: Record<string, MemoryEntry> = {};
  for (const [id, v] of Object.entries(parsed)) {
    if (!isPlainObject(v)) continue;
    const { count, last } = v;
    if (typeof count === 'number' && Number.isFinite(count) && typeof last === 'number' && Number.isFinite(last)) {
      out[id] = { count, last };
    }
  }
  return out;
}

export function recordUse(storage: KeyValueStorage, id: string, now: number): Record<string, MemoryEntry> {
  const mem = readMemory(storage);
  const prev = mem[id];
  mem[id] = { count: (prev?.count ?? 0) + 1, last: now };
  let ids = Object.keys(mem);
  if (ids.length > MEMORY_LIMIT) {
    ids = ids.sort((a, b) => memoryScore(mem[b], now) - memoryScore(mem[a], now)).slice(0, MEMORY_LIMIT);
    const kept: Record<string, MemoryEntry> = {};
    for (const k of ids) kept[k] = mem[k];
    storage.setItem(MEMORY_KEY, JSON.stringify(kept));
    return kept;
  }
  storage.setItem(MEMORY_KEY, JSON.stringify(mem));
  return mem;
}

// The ids with the highest scores among those `available` admits, best first.
export function topRemembered(
  mem: Record<string, MemoryEntry>,
  now: number,
  available: (id: string) => boolean,
  n: number,
): string[] {
  return Object.keys(mem)
    .filter(available)
    .map((id) => ({ id, s: memoryScore(mem[id], now) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s)
    .slice(0, n)
    .map((x) => x.id);
}
