// Possible duplicates: groups of cards for one dictionary entry, the fields in which the chosen
// cards differ, and the choices the merge is sent with.
import type { MergeGroup as AnsweredGroup, MergeChoices, MergeGroupCard } from '../../../api/vocabulary';

// A card as the merge dialog reads it: what it shows and compares.
export type MergeCard = Omit<MergeGroupCard, 'lastReviewMs' | 'createdAt' | 'hasMedia' | 'hasAudio' | 'forms'>;

export type MergeGroup = Omit<AnsweredGroup, 'cards'> & { cards: MergeCard[] };

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const opt = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

function readCard(v: unknown): MergeCard | null {
  if (!v || typeof v !== 'object') return null;
  const c = v as Record<string, unknown>;
  if (!str(c.cardId)) return null;
  return {
    cardId: str(c.cardId),
    targetWord: str(c.targetWord),
    surfaceForm: str(c.surfaceForm),
    sentence: str(c.sentence),
    reviews: Number(c.reviews) || 0,
    deckId: opt(c.deckId),
    deckName: opt(c.deckName),
    tags: Array.isArray(c.tags) ? c.tags.filter((t): t is string => typeof t === 'string') : [],
    userNote: opt(c.userNote),
    cardTypeId: opt(c.cardTypeId),
    suspended: c.suspended === true,
    ipaUs: opt(c.ipaUs),
    ipaUk: opt(c.ipaUk),
    mediaFile: opt(c.mediaFile),
    grammar: opt(c.grammar),
  };
}

export function readMergeGroups(v: unknown): MergeGroup[] {
  if (!Array.isArray(v)) return [];
  const out: MergeGroup[] = [];
  for (const g of v) {
    if (!g || typeof g !== 'object') continue;
    const r = g as Record<string, unknown>;
    const cards = (Array.isArray(r.cards) ? r.cards : []).map(readCard).filter((c): c is MergeCard => !!c);
    if (cards.length < 2) continue;
    const suggested = str(r.suggestedSurvivor);
    out.push({
      lang: str(r.lang),
      lemma: str(r.lemma),
      upos: str(r.upos),
      citation: str(r.citation),
      cards,
      suggestedSurvivor: cards.some((c) => c.cardId === suggested) ? suggested : cards[0].cardId,
    });
  }
  return out;
}

export type MergeField = 'deck' | 'cardType' | 'suspended' | 'ipa' | 'media' | 'grammar';
export const MERGE_FIELDS: MergeField[] = ['deck', 'cardType', 'suspended', 'ipa', 'media', 'grammar'];

// The value of a field as the merge compares it.
export function fieldValue(c: MergeCard, f: MergeField): string {
  switch (f) {
    case 'deck':
      return c.deckId ?? '';
    case 'cardType':
      return c.cardTypeId ?? '';
    case 'suspended':
      return c.suspended ? '1' : '';
    case 'ipa':
      return JSON.stringify([c.ipaUs, c.ipaUk]);
    case 'media':
      return c.mediaFile ?? '';
    case 'grammar':
      return c.grammar ?? '';
  }
}

// The fields in which the cards being merged differ: only those need a choice.
export function differingFields(cards: MergeCard[]): MergeField[] {
  return MERGE_FIELDS.filter((f) => new Set(cards.map((c) => fieldValue(c, f))).size > 1);
}

// The merge's choices: for each differing field the card whose value is kept. A field left to
// the survivor is sent as null, as are choices naming a card outside the merge.
export function mergeChoices(survivor: string, included: string[], picked: Partial<Record<MergeField, string>>): MergeChoices {
  const from = (f: MergeField) => {
    const id = picked[f];
    return id && id !== survivor && included.includes(id) ? id : null;
  };
  return {
    deckFrom: from('deck'),
    cardTypeFrom: from('cardType'),
    suspendedFrom: from('suspended'),
    ipaFrom: from('ipa'),
    mediaFrom: from('media'),
    grammarFrom: from('grammar'),
  };
}

// The back end's refusal when the group no longer is one entry: a card was analysed anew
// ("not-the-same-entry") or deleted meanwhile (its row is gone).
export function isGroupChanged(error: string): boolean {
  return error.includes('not-the-same-entry') || error.includes('Query returned no rows');
}
