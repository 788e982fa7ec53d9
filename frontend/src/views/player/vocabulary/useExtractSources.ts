// What the extraction dialog reads when it opens and when the item or the language of explanations
// changes: the item's study language, the lines analysed before, and the suggestions of the last
// run, which go to the store's slice.
import { useEffect } from 'react';
import { api } from '../../../api';
import { appStore } from '../../../store';
import type { ExtractEvent } from './extractModel';

type Dispatch = (e: ExtractEvent) => unknown;

export function useExtractSources(videoId: number | null, explainLang: string, dispatch: Dispatch) {
  useEffect(() => {
    if (videoId == null) return;
    api.settings.resolveStudyLang({ videoId }).then(
      (l) => dispatch({ type: 'studyLangFound', lang: typeof l === 'string' ? l : 'en' }),
      () => dispatch({ type: 'studyLangFound', lang: 'en' }),
    );
    api.vocabulary.vocabExtractAnalyzed({ videoId, explainLang }).then(
      (ids) => dispatch({ type: 'analyzedFound', ids: Array.isArray(ids) ? ids : [] }),
      () => undefined,
    );
    api.vocabulary.vocabExtractLoad({ videoId, explainLang }).then(
      (rows) => {
        if (!Array.isArray(rows) || rows.length === 0) return;
        appStore.getState().setVocabExtractResults(
          videoId,
          explainLang,
          rows.map((r) => ({ candidate: r.candidate, cardId: r.addedCardId })),
        );
        dispatch({ type: 'previousFound' });
      },
      (e) => console.warn('vocab_extract_load failed:', e),
    );
  }, [videoId, explainLang, dispatch]);
}
