// L and the listen button: the card's clip plays again from its start when the card has one,
// else the back end speaks the card. A failure to play is told on the card.
import { useRef } from 'react';
import { api } from '../../../api';
import { useLive } from '../../../shared/useLive';
import type { StudyItem } from '../../../store/slices/study';
import type { SentenceModel, Tr } from './useSentenceTake';

export function useSentenceListen({ dispatch }: SentenceModel, item: StudyItem, tr: Tr) {
  const live = useLive();
  const audio = useRef<HTMLAudioElement>(null);
  const failed = (e: unknown) => live.current && dispatch({ type: 'failed', error: tr('vsf_play_failed', { error: String(e) }) });

  const listenAgain = () => {
    const clip = item.clipAudioPath;
    const el = audio.current;
    dispatch({ type: 'listenAgain', clip: Boolean(clip && el) });
    if (clip && el) {
      el.currentTime = 0;
      el.play().catch(failed);
      return;
    }
    api.study
      .sentenceSrsPlayTts({ cardId: item.cardId })
      .catch(failed)
      .finally(() => live.current && dispatch({ type: 'speechEnded' }));
  };
  return { audio, listenAgain };
}
