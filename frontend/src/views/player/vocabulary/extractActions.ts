// What the dialog's controls do: the level kept in the learner profile, a run over the new lines
// or all of them with its summary, a suggestion or the picked ones made into cards, and the
// example sentences offered for the cards just made. Each reads the dialog and the store as they
// are when the learner acts.
import { api } from '../../../api';
import { invoke } from '../../../bridge/invoke';
import { trNow as tt } from '../../../i18n/useT';
import { saveProfileLevel } from '../../../shared/learnerProfile';
import type { ModelHandle } from '../../../shared/useModel';
import { appStore } from '../../../store';
import type { Cue } from '../../../store/types';
import { startExamples } from './ExampleFill';
import { runExtraction } from './extract';
import { runRequest, type Cand, type ExtractEvent, type ExtractState } from './extractModel';
import { browserStorage } from '../../../store/storage';

const DECK_KEY = 'vocab-creator-deck';

export type ExtractActions = ReturnType<typeof createExtractActions>;

export function createExtractActions({ dispatch, latest }: ModelHandle<ExtractState, ExtractEvent>) {
  const st = () => appStore.getState();

  // The id of a newly made card, else null. One card at a time gets its example sentence right
  // away; cards added together are offered one example batch afterwards.
  const addOne = async (c: Cand, spawnExtras = true): Promise<string | null> => {
    const { videoId, uiLang: explainLang, vocabExtractAdded: added } = st();
    if (videoId == null || added[c.key] != null) return null;
    const occurrence = c.occurrences?.[0];
    if (!occurrence) return null;
    try {
      const r = await api.vocabulary.vocabAddExtracted({
        videoId,
        explainLang,
        candKey: c.key,
        occurrence,
        analysis: c.analysis ?? null,
        cardTypeId: null,
        deckId: browserStorage().getItem(DECK_KEY),
        spawnExtras,
      });
      if (r?.cardId != null) st().markVocabExtractAdded(c.key, r.cardId);
      return r?.created && r.cardId != null ? String(r.cardId) : null;
    } catch (e) {
      st().notify(tt('ex_add_failed', { error: String(e) }), 'error');
      return null;
    }
  };

  return {
    addOne,

    chooseLevel: async (next: string) => {
      const before = latest().level;
      dispatch({ type: 'chooseLevel', level: next });
      const { studyLang } = latest();
      if (!studyLang) return;
      try {
        await saveProfileLevel(invoke, studyLang, next);
      } catch (e) {
        dispatch({ type: 'levelRefused', level: before });
        st().notify(tt('va_level_failed', { error: String(e) }), 'error');
      }
    },

    start: async (all: boolean, cues: readonly Cue[]) => {
      const s = latest();
      const { videoId, uiLang: explainLang } = st();
      const ask = runRequest(s, { videoId, running: st().vocabExtracting, all, cues });
      if (!ask || videoId == null || !s.studyLang) return;
      if ('refused' in ask) return void dispatch({ type: 'runRefused', error: tt(ask.refused) });
      dispatch({ type: 'runStarted' });
      st().startVocabExtractRun(ask.lines);
      st().setVocabExtractResults(videoId, explainLang, []);
      try {
        const r = await runExtraction(
          {
            invoke,
            cancelled: () => st().vocabExtractCancelRequested,
            progress: (batch, total, from, to) => {
              dispatch({ type: 'batchStarted', progress: { batch, total, from, to } });
              st().setVocabExtractProgress({ done: batch - 1, total });
            },
            append: (b) => st().appendVocabExtract(b),
            failedLines: (n) => st().addVocabExtractFailedLines(n),
          },
          { videoId, studyLang: s.studyLang, explainLang, level: s.level || 'B1', cues, skip: ask.skip },
        );
        const parts = [r.stopped ? tt('ex_stopped', { n: r.done, total: r.batches }) : tt('ex_done', { count: st().vocabExtractCandidates.length }, st().vocabExtractCandidates.length)];
        if (r.failedLines > 0) parts.push(tt('ex_not_analyzed', { n: r.failedLines }, r.failedLines));
        dispatch({ type: 'runEnded', summary: parts.join(' ') });
        st().finishVocabExtractRun(r);
      } catch (e) {
        st().finishVocabExtractRun(null);
        dispatch({ type: 'runFailed', error: tt('ex_failed', { error: String(e) }) });
      }
    },

    addPicked: async () => {
      const { picked } = latest();
      const made: string[] = [];
      for (const c of st().vocabExtractCandidates as Cand[]) {
        if (!picked.has(c.key)) continue;
        const id = await addOne(c, false);
        if (id) made.push(id);
      }
      dispatch({ type: 'cardsAdded', ids: made });
    },

    offerExamples: async () => {
      const { videoId } = st();
      if (videoId == null) return;
      if (await startExamples(videoId, latest().newCards)) dispatch({ type: 'examplesStarted' });
    },

    stop: () => st().requestVocabExtractCancel(),
  };
}
