// The decks and card types the editors offer, read together.
import { useCallback, useEffect, useState } from 'react';
import { useLive } from '../../shared/useLive';
import { api } from '../../api';
import type { DeckCount } from '../../api/vocabulary';

// A real deck of `vocab_deck_list`'s answer.
export type DeckInfo = DeckCount & { id: string };

export interface CardTypeInfo {
  id: string;
  name: string;
}

const records = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => !!x && typeof x === 'object') : []);

// The deck list opens with the cards without a deck (no id); only real decks are kept.
export function readDecks(v: unknown): DeckInfo[] {
  return records(v)
    .filter((d) => typeof d.id === 'string' && d.id)
    .map((d) => ({ id: d.id as string, name: typeof d.name === 'string' ? d.name : '', total: Number(d.total) || 0, due: Number(d.due) || 0 }));
}

export function readCardTypes(v: unknown): CardTypeInfo[] {
  return records(v)
    .filter((t) => typeof t.id === 'string' && t.id)
    .map((t) => ({ id: t.id as string, name: typeof t.name === 'string' ? t.name : '' }));
}

// Tags typed as "a, b ,, c" → ["a", "b", "c"], each once.
export function parseTags(text: string): string[] {
  return [...new Set(text.split(',').map((t) => t.trim()).filter(Boolean))];
}

export function useDecksAndTypes() {
  const [decks, setDecks] = useState<DeckInfo[]>([]);
  const [types, setTypes] = useState<CardTypeInfo[]>([]);
  const live = useLive();
  const reload = useCallback(async () => {
    const [d, t] = await Promise.allSettled([api.vocabulary.vocabDeckList(), api.vocabulary.cardTypeList()]);
    if (!live.current) return;
    setDecks(d.status === 'fulfilled' ? readDecks(d.value) : []);
    setTypes(t.status === 'fulfilled' ? readCardTypes(t.value) : []);
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);
  return { decks, types, reload };
}
