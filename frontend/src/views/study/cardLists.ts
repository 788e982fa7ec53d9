// The decks and card types the editors offer, read together.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useT } from '../../i18n/useT';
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

// The built-in types keep their stored English names; the learner reads them in the interface
// language. Any other type is shown by its stored name.
const BUILT_IN_TYPE_KEYS: Record<string, string> = { classic: 'vc_type_classic', typein: 'vc_type_typein' };

export function cardTypeName(tr: (key: string) => string, type: CardTypeInfo): string {
  const key = BUILT_IN_TYPE_KEYS[type.id];
  return key ? tr(key) : type.name || type.id;
}

// Tags typed as "a, b ,, c" → ["a", "b", "c"], each once.
export function parseTags(text: string): string[] {
  return [...new Set(text.split(',').map((t) => t.trim()).filter(Boolean))];
}

// The card types come named for the learner (`cardTypeName`).
export function useDecksAndTypes() {
  const tr = useT();
  const [decks, setDecks] = useState<DeckInfo[]>([]);
  const [stored, setTypes] = useState<CardTypeInfo[]>([]);
  const types = useMemo(() => stored.map((t) => ({ id: t.id, name: cardTypeName(tr, t) })), [stored, tr]);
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
