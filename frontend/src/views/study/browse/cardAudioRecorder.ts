// Recording a card's pronunciation for one accent. The microphone belongs to the back end's
// recorder (the page records nothing itself): it keeps the take as a WAV file, which is stored on
// the card like an uploaded recording and replaces what the accent had.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listen } from '../../../bridge/event';
import { useT } from '../../../i18n/useT';
import { api } from '../../../api';
import type { Accent } from '../../../api/vocabulary';
import '../studyMoreMessages';

export type RecordPhase = 'idle' | 'starting' | 'listening' | 'speaking' | 'stopping' | 'saving';

export interface CardAudioRecorder {
  accent: Accent | null;
  phase: RecordPhase;
  error: string | null;
  // Starts a take for the accent, or ends the running one.
  toggle(accent: Accent): void;
}

export function useCardAudioRecorder(cardId: string, onStored: (accent: Accent) => void): CardAudioRecorder {
  const tr = useT();
  const [accent, setAccent] = useState<Accent | null>(null);
  const [phase, setPhase] = useState<RecordPhase>('idle');
  const [error, setError] = useState<string | null>(null);
  // The accent of the take this editor started; recorder events of other takes are not ours.
  const active = useRef<Accent | null>(null);
  const stoppedByLearner = useRef(false);
  const live = useRef(true);
  const stored = useRef(onStored);
  stored.current = onStored;

  const done = useCallback(() => {
    active.current = null;
    if (!live.current) return;
    setPhase('idle');
    setAccent(null);
  }, []);

  useEffect(() => {
    live.current = true;
    let unlisten: (() => void) | null = null;
    let gone = false;
    void listen<Record<string, unknown>>('pron-record:state', (e) => {
      const a = active.current;
      if (!a || !live.current) return;
      const p = e.payload ?? {};
      const state = typeof p.state === 'string' ? p.state : '';
      if (state === 'listening' || state === 'speaking') {
        setPhase((now) => (now === 'stopping' || now === 'saving' ? now : state));
      } else if (state === 'saved' && typeof p.path === 'string') {
        setPhase('saving');
        api.vocabulary.vocabUploadCardAudio({ cardId, accent: a, sourcePath: p.path })
          .then(() => live.current && stored.current(a))
          .catch((err) => live.current && setError(tr('vc_rec_save_failed', { error: String(err) })))
          .finally(done);
      } else if (state === 'cancelled') {
        // Ended before any speech: said only when the learner did not stop it.
        if (!stoppedByLearner.current) setError(tr('vc_rec_no_speech'));
        done();
      } else if (state === 'error') {
        setError(tr('vc_rec_failed', { error: typeof p.message === 'string' ? p.message : '' }));
        done();
      }
    }).then((un) => {
      if (gone) un();
      else unlisten = un;
    });
    return () => {
      gone = true;
      live.current = false;
      unlisten?.();
      // Leaving the editor mid-take frees the microphone; the take is not stored.
      if (active.current) void api.practice.pronRecordStop().catch(() => undefined);
      active.current = null;
    };
  }, [cardId, done, tr]);

  const toggle = useCallback(
    (want: Accent) => {
      if (active.current) {
        if (active.current !== want || (phase !== 'listening' && phase !== 'speaking')) return;
        stoppedByLearner.current = true;
        setPhase('stopping');
        api.practice.pronRecordStop().catch((err) => {
          if (!live.current) return;
          setError(tr('vc_rec_failed', { error: String(err) }));
          done();
        });
        return;
      }
      active.current = want;
      stoppedByLearner.current = false;
      setAccent(want);
      setPhase('starting');
      setError(null);
      // Card speech that cannot be stopped ends by itself; the recording starts regardless.
      void api.vocabulary.stopCardTts().catch(() => undefined);
      api.practice.pronRecordStart()
        .then(() => live.current && setPhase((now) => (now === 'starting' ? 'listening' : now)))
        .catch((err) => {
          if (!live.current || active.current !== want) return;
          setError(tr('vc_rec_failed', { error: String(err) }));
          done();
        });
    },
    [phase, done, tr],
  );

  return { accent, phase, error, toggle };
}
