// What the browser's buttons and lists do. Each change shows the browser busy, shows its failure in
// place, and lists the cards and the decks again when it is done. A change goes to the command of
// the cards' kind; each acts on the selection and the cards as they are when the learner acts,
// never as they were when the browser was drawn.
import { confirmAction } from '../../../shared/confirm';
import { api } from '../../../api';
import type { ModelHandle } from '../../../shared/useModel';
import { appStore, notify } from '../../../store';
import type { KeyValueStorage } from '../../../store/storage';
import { cardKinds, cardsTsv, filterRows, PAGE_SIZE_KEY, splitByKind } from './browse';
import type { BrowseEvent, BrowseState } from './browseModel';
import type { Translate } from '../../../i18n/useT';

type Tr = Translate;
type ByIds = (ids: string[]) => Promise<unknown>;

export interface BrowseDeps {
  model: ModelHandle<BrowseState, BrowseEvent>;
  // The cards and the editors' lists of decks and card types, read again.
  reload: () => Promise<unknown>;
  reloadLists: () => Promise<unknown>;
  // False once the browser is closed.
  live: { current: boolean };
  storage: KeyValueStorage;
  tr: Tr;
}

export type BrowseCommands = ReturnType<typeof createBrowseCommands>;

export function createBrowseCommands({ model, reload, reloadLists, live, storage, tr }: BrowseDeps) {
  const { dispatch, latest } = model;
  const st = () => appStore.getState();
  const kinds = () => cardKinds(latest().rows ?? []);
  const selectedWords = () => splitByKind(st().browseSelected, kinds()).words;
  const refresh = () => Promise.all([reload(), reloadLists()]);

  // Never rejects: a failure is shown in place.
  const act = async (work: () => Promise<unknown>) => {
    dispatch({ type: 'changeStarted' });
    try {
      await work();
    } catch (e) {
      dispatch({ type: 'changeFailed', text: String(e) });
    } finally {
      dispatch({ type: 'changeEnded' });
    }
    await refresh();
  };
  // The word cards to one command, the sentence cards to the other, each with all its ids.
  const byKind = async (ids: string[], words: ByIds | null, sentences: ByIds | null) => {
    const split = splitByKind(ids, kinds());
    if (split.words.length && words) await words(split.words);
    if (split.sentences.length && sentences) await sentences(split.sentences);
  };
  const onSelection = (words: ByIds, sentences: ByIds) => act(() => byKind(st().browseSelected, words, sentences));

  const commands = {
    refresh,
    // A suspended card also leaves the study session that runs meanwhile.
    suspend: (cardIds: string[], suspended: boolean) =>
      act(async () => {
        await byKind(
          cardIds,
          (ids) => api.vocabulary.vocabSetCardsSuspended({ cardIds: ids, suspended }),
          (ids) => api.study.sentenceSetCardsSuspended({ cardIds: ids, suspended }),
        );
        if (suspended) cardIds.forEach((id) => st().dropStudyCard(id));
      }),
    suspendSelected: (suspended: boolean) => commands.suspend(st().browseSelected, suspended),
    // Each chosen card is deleted on its own, so one that fails keeps the others going; the
    // first failure is shown. A deleted card leaves the study session too.
    deleteSelected: async () => {
      const ids = st().browseSelected;
      const kind = kinds();
      const ok = await confirmAction({ title: tr('vs_delete_confirm', { n: ids.length }, ids.length), body: tr('vs_delete_body'), confirmLabel: tr('vs_delete'), destructive: true });
      if (!ok) return;
      await act(async () => {
        const failures: string[] = [];
        for (const cardId of ids) {
          try {
            await (kind.get(cardId) === 'sentence' ? api.study.sentenceSrsDelete({ cardId }) : api.vocabulary.vocabDeleteCard({ cardId }));
            st().dropStudyCard(cardId);
          } catch (e) {
            failures.push(String(e));
          }
        }
        if (live.current) st().setBrowseSelected([]);
        if (failures.length) throw failures[0];
      });
    },
    setDeck: (value: string) => {
      const deckId = value || null;
      return onSelection(
        (cardIds) => api.vocabulary.vocabSetCardsDeck({ cardIds, deckId }),
        (cardIds) => api.study.sentenceSetCardsDeck({ cardIds, deckId }),
      );
    },
    // Card types, languages and analyses are word cards' only.
    setType: (cardTypeId: string) => act(() => api.vocabulary.vocabSetCardsType({ cardIds: selectedWords(), cardTypeId })),
    setLang: (lang: string) => act(() => api.vocabulary.vocabSetCardsLang({ cardIds: selectedWords(), lang: lang || null })),
    tag: (add: boolean) => {
      const tag = latest().bulkTag.trim();
      return onSelection(
        (cardIds) => api.vocabulary.vocabSetCardsTag({ cardIds, tag, add }),
        (cardIds) => api.study.sentenceSetCardsTag({ cardIds, tag, add }),
      );
    },
    confirmAnalyses: () =>
      act(async () => {
        const r = await api.vocabulary.vocabAnalysisConfirmMany({ cardIds: selectedWords() });
        const confirmed = Number(r?.confirmed) || 0;
        notify(tr('vc_bulk_confirmed', { n: confirmed }, confirmed), 'success');
      }),
    retryAnalyses: () => act(() => api.vocabulary.vocabAnalysisRetry({ cardIds: selectedWords() })),
    // The word cards the search and filters show, as a file the learner names.
    exportShown: () =>
      act(async () => {
        const s = st();
        const words = filterRows(latest().rows ?? [], s.browseQuery, s.browseFilters).shown.filter((r) => r.kind === 'vocab');
        const path = await api.media.saveTextDialog({
          defaultName: 'shadowing-vocab-cards.tsv',
          content: cardsTsv(words),
          filters: [{ name: 'TSV', extensions: ['tsv'] }],
        });
        if (path) notify(tr('vs_exported', { count: words.length }, words.length), 'success');
      }),
    // The size is kept for the next time; the list starts again on its first page.
    choosePageSize: (size: number) => {
      storage.setItem(PAGE_SIZE_KEY, String(size));
      dispatch({ type: 'choosePageSize', size });
      st().setBrowsePage(0);
    },
    // The page's cards join the selection.
    selectPage: (cardIds: string[]) => st().setBrowseSelected([...st().browseSelected, ...cardIds]),
    toggleCard: (cardId: string, on: boolean) => {
      const ids = st().browseSelected;
      st().setBrowseSelected(on ? [...ids, cardId] : ids.filter((x) => x !== cardId));
    },
  };
  return commands;
}
