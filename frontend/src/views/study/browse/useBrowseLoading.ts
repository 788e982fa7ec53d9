// Listing the cards: the word cards, the sentence cards and the groups of possible duplicates,
// read together when the browser opens, when the language changes (the failure is worded in it)
// and after each change. Cards that are gone leave the selection; an answer that comes after the
// browser was closed is dropped.
import { useCallback, useEffect, type MutableRefObject } from 'react';
import { api } from '../../../api';
import { appStore } from '../../../store';
import type { ModelHandle } from '../../../shared/useModel';
import { useLive } from '../../../shared/useLive';
import { keptSelection } from './browse';
import type { BrowseEvent, BrowseState } from './browseModel';

type Tr = (key: string, vars?: Record<string, string | number>) => string;

export function useBrowseLoading({ dispatch }: Pick<ModelHandle<BrowseState, BrowseEvent>, 'dispatch'>, tr: Tr): { reload: () => Promise<void>; live: MutableRefObject<boolean> } {
  const live = useLive();
  const reload = useCallback(async () => {
    const [cards, sentences, merge] = await Promise.allSettled([api.vocabulary.vocabListAllCards(), api.study.sentenceSrsList(), api.vocabulary.vocabMergeGroups()]);
    if (!live.current) return;
    const groups = merge.status === 'fulfilled' ? merge.value : null;
    if (cards.status === 'rejected') {
      dispatch({ type: 'listFailed', text: tr('vs_load_failed', { error: String(cards.reason) }), merge: groups });
      return;
    }
    // Sentence cards are listed too when their list can be read.
    const { rows } = dispatch({ type: 'listed', cards: cards.value, sentences: sentences.status === 'fulfilled' ? sentences.value : [], merge: groups });
    const kept = keptSelection(appStore.getState().browseSelected, rows ?? []);
    if (kept) appStore.getState().setBrowseSelected(kept);
  }, [dispatch, tr]);

  useEffect(() => {
    void reload();
  }, [reload]);
  return { reload, live };
}
