// A shadowing card's take: the record button (and Space) starts the back end's recorder and stops
// it, the recorder tells how the take goes, and the saved take is assessed and compared with the
// clip. Only a take this card started is scored here; a take still running when the card goes
// away is abandoned, and scores that come after it are dropped.
import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import { api } from '../../../api';
import { accessToken } from '../../../auth';
import { listen } from '../../../bridge/event';
import { useLive } from '../../../shared/useLive';
import type { ModelHandle } from '../../../shared/useModel';
import { readRecorderNews, readTake, takeRecording, takeRunning, type SentenceEvent, type SentenceState } from './sentenceFlowModel';

export type SentenceModel = ModelHandle<SentenceState, SentenceEvent>;
export type Tr = (key: string, vars?: Record<string, string | number>) => string;

interface TakeProps {
  cardId: string;
  dictation: boolean;
  tr: Tr;
  onReveal: () => void;
  onScored?: () => void;
}

export function useSentenceTake({ dispatch, latest }: SentenceModel, props: TakeProps): () => Promise<void> {
  const live = useLive();
  // The recorder's listener lives as long as the card; it calls the props of the latest render.
  const current = useRef(props);
  useLayoutEffect(() => {
    current.current = props;
  });

  useEffect(
    () => () => {
      // A take still running when the card goes away is abandoned.
      if (takeRunning(latest())) void api.practice.pronRecordStop().catch(() => undefined);
    },
    [latest],
  );

  useEffect(() => {
    if (props.dictation) return;
    const score = async (path: string) => {
      const { cardId, onReveal } = current.current;
      onReveal();
      const token = await accessToken();
      const [a, c] = await Promise.allSettled([
        api.practice.sentenceSrsAssess({ cardId, audioPath: path, accessToken: token }),
        api.prosody.sentenceSrsShadowCompare({ cardId, audioPath: path }),
      ]);
      if (!live.current) return;
      dispatch({ type: 'takeScored', result: readTake(a, c) });
      current.current.onScored?.();
    };
    let stop: (() => void) | null = null;
    let gone = false;
    void listen<unknown>('pron-record:state', (e) => {
      const news = readRecorderNews(e.payload);
      if (!news || !takeRunning(latest())) return;
      const { tr } = current.current;
      if (news.kind === 'heard') dispatch({ type: 'heard', state: news.state });
      else if (news.kind === 'saved') {
        dispatch({ type: 'takeSaved' });
        void score(news.path);
      } else if (news.kind === 'cancelled') dispatch({ type: 'takeEnded', error: tr('vsf_no_speech') });
      else dispatch({ type: 'takeEnded', error: tr('vsf_record_failed', { error: news.message }) });
    }).then((un) => {
      if (gone) un();
      else stop = un;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [props.dictation, dispatch, latest, live]);

  return useCallback(async () => {
    const s = latest();
    const { dictation, tr } = current.current;
    if (dictation || s.rec === 'scoring' || s.rec === 'starting') return;
    const failed = (e: unknown) => tr('vsf_record_failed', { error: String(e) });
    if (takeRecording(s)) {
      dispatch({ type: 'stopRecording' });
      await api.practice.pronRecordStop().catch((e) => live.current && dispatch({ type: 'failed', error: failed(e) }));
      return;
    }
    dispatch({ type: 'record' });
    // Card speech that cannot be stopped ends by itself; the recording starts regardless.
    void api.vocabulary.stopCardTts().catch(() => undefined);
    try {
      await api.practice.pronRecordStart();
      if (live.current) dispatch({ type: 'recorderStarted' });
    } catch (e) {
      if (live.current) dispatch({ type: 'recorderRefused', error: failed(e) });
    }
  }, [dispatch, latest, live]);
}
