// A dictation card's check: what the learner typed is marked word by word by the back end, and the
// card shows its back. One check runs at a time; its answer after the card went away is dropped.
import { api } from '../../../api';
import { useLive } from '../../../shared/useLive';
import { readDictationCheck } from './dictation';
import type { SentenceModel, Tr } from './useSentenceTake';

export function useSentenceDictation({ dispatch, latest }: SentenceModel, cardId: string, tr: Tr, onReveal: () => void) {
  const live = useLive();
  return async () => {
    const s = latest();
    if (s.checking) return;
    dispatch({ type: 'check' });
    try {
      const v = await api.study.sentenceSrsDictationCheck({ cardId, typedText: s.typed });
      if (!live.current) return;
      dispatch({ type: 'checked', check: readDictationCheck(v) });
      onReveal();
    } catch (e) {
      if (live.current) dispatch({ type: 'checkFailed', error: tr('vsf_check_failed', { error: String(e) }) });
    }
  };
}
