// Instant shadowing on the player: while it is on, the microphone streams to the back end, which
// cuts and transcribes each utterance; every utterance is matched to the nearby lines, stored
// and shown in a result toast.
import { useEffect, useRef, useState } from 'react';
import { subscribe, type UnlistenFn } from '../../../bridge/event';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import { browserStorage } from '../../../store/storage';
import { practiceHooks, showHud, tr } from '../playback';
import { classifyGenerationError } from '../generation';
import { matchUtterance, type WordDiff } from './shadowMatch';
import { WhisperModelDialog } from '../generation';
import { api } from '../../../api';
import { openMicrophone } from '../../../shared/microphone';
import { playheadOf } from '../../../store/playhead';
import './messages';

const st = () => appStore.getState();
const HINT_KEY = 'instant-shadow:headphones-hint-shown';

practiceHooks.instantShadow = () => {
  const s = st();
  if (!s.videoId) return false;
  s.toggleInstantShadow();
  showHud(tr(st().instantShadowActive ? 'pl_hud_instant_on' : 'pl_hud_instant_off'));
  return true;
};

interface Toast {
  id: number;
  accuracy: number;
  xpDelta: number;
  diff: WordDiff;
}

// The phases the back end reports, each with its words in the catalogue.
const PHASES = new Set(['idle', 'listening', 'speaking', 'transcribing']);

// What starting instant shadowing answered, as the learner is told. A missing whisper model asks
// for the model dialog instead of a message (`multilingual` when the media's language needs one).
export function startFailure(error: string): { ignore: boolean; message: string; needsModel?: { multilingual: boolean } } {
  if (error.includes('already_active')) return { ignore: true, message: '' };
  if (error.includes('voice_chat_active')) return { ignore: false, message: tr('is_voice_chat') };
  const kind = classifyGenerationError(error);
  if (kind.kind === 'needs-model') return { ignore: false, message: '', needsModel: { multilingual: kind.multilingual } };
  return { ignore: false, message: `${tr('is_error')} ${error}` };
}

export function InstantShadowToggle() {
  const tt = useT();
  const on = useApp((s) => s.instantShadowActive);
  return (
    <button type="button" data-testid="is-toggle" aria-pressed={on} onClick={() => practiceHooks.instantShadow?.()}>
      {tt('is_toggle')}
    </button>
  );
}

export function InstantShadowing() {
  const tt = useT();
  const active = useApp((s) => s.instantShadowActive);
  const phase = useApp((s) => s.instantShadowPhase);
  const videoId = useApp((s) => s.videoId);
  const [toast, setToast] = useState<Toast | null>(null);
  const [modelFor, setModelFor] = useState<{ multilingual: boolean } | null>(null);
  const toastSeq = useRef(0);

  // Another media item, or leaving the player, turns it off.
  useEffect(() => {
    return () => {
      if (st().instantShadowActive) st().setInstantShadowActive(false);
    };
  }, [videoId]);

  useEffect(() => {
    if (!active || videoId == null) return;
    let live = true;
    let mic: { stop: () => void } | null = null;
    const stops: UnlistenFn[] = [];
    const turnOff = () => {
      if (live) st().setInstantShadowActive(false);
    };

    const onUtterance = (text: string) => {
      const s = st();
      if (!live || s.testPopupOpen || s.videoId !== videoId) return;
      const t = playheadOf(s.videoEl, s.currentTime);
      const m = matchUtterance(text, s.subtitles, t);
      if (!m) return;
      api.study.instantShadowRecordAttempt({
        subtitleId: m.cueId,
        videoId,
        accuracy: m.accuracy,
        transcript: text,
      })
        .then((r) => {
          if (!live) return;
          const xpDelta = typeof r?.xpDelta === 'number' ? r.xpDelta : 0;
          st().pushInstantShadowResult(
            m.accuracy,
            xpDelta,
            m.diff.ref.map((w) => w.word).join(' '),
            text,
          );
          setToast({ id: ++toastSeq.current, accuracy: m.accuracy, xpDelta, diff: m.diff });
        })
        .catch((e) => {
          console.warn('instant_shadow_record_attempt failed:', e);
          if (live) st().notify(tr('is_save_failed'));
        });
    };

    stops.push(subscribe<{ phase?: string }>('instant-shadow:state', (e) => live && st().setInstantShadowPhase(String(e.payload?.phase ?? 'idle'))));
    stops.push(
      subscribe<{ message?: string }>('instant-shadow:error', (e) => {
        if (!live) return;
        st().notify(`${tr('is_error')} ${e.payload?.message ?? ''}`);
        turnOff();
      }),
    );
    stops.push(subscribe<{ text?: string }>('instant-shadow:utterance', (e) => typeof e.payload?.text === 'string' && onUtterance(e.payload.text)));

    (async () => {
      try {
        await api.practice.instantShadowStart({ videoId });
      } catch (e) {
        const f = startFailure(String(e));
        if (!f.ignore) {
          if (live && f.needsModel) setModelFor(f.needsModel);
          else if (live) st().notify(f.message);
          turnOff();
          return;
        }
      }
      if (!live) return;
      try {
        const opened = await openMicrophone((samples, sampleRate) => {
          // A lost frame only thins the take; the stop's answer tells how it went.
          api.practice.instantShadowFrame({ samples: Array.from(samples), sampleRate }).catch(() => {});
        });
        if (!live) {
          opened.stop();
          return;
        }
        mic = opened;
      } catch (e) {
        console.warn('microphone refused:', e);
        // Nothing was recording; the stop only tidies up.
        api.practice.instantShadowStop().catch(() => {});
        if (live) st().notify(tr('is_mic_denied'));
        turnOff();
        return;
      }
      const storage = browserStorage();
      if (storage.getItem(HINT_KEY) !== '1') {
        storage.setItem(HINT_KEY, '1');
        st().notify(tr('is_headphones'), 'info');
      }
    })();

    return () => {
      live = false;
      stops.forEach((s) => s());
      mic?.stop();
      // Closing the view: a stop that fails leaves nothing for the learner.
      api.practice.instantShadowStop().catch(() => {});
    };
  }, [active, videoId]);

  // The result toast stays 6 s.
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast((t) => (t?.id === toast.id ? null : t)), 6000);
    return () => clearTimeout(timer);
  }, [toast]);

  const refColour = { correct: '#4ade80', wrong: '#f87171', missing: '#fbbf24' } as const;
  const uttColour = { correct: '#4ade80', wrong: '#f87171', extra: '#a78bfa', filler: '#9ca3af', retry: '#9ca3af' } as const;
  return (
    <>
      {modelFor && (
        <WhisperModelDialog
          multilingual={modelFor.multilingual}
          onReady={() => {
            // With a model in place, instant shadowing is turned on again, on the same media.
            setModelFor(null);
            if (st().videoId === videoId) st().setInstantShadowActive(true);
          }}
          onCancel={() => setModelFor(null)}
        />
      )}
      {active && (
        <div data-testid="is-phase" style={{ position: 'absolute', top: '0.5em', right: '0.5em', background: 'rgba(0,0,0,0.6)', color: '#fff', padding: '0.2em 0.6em', borderRadius: 6, fontSize: '0.85em' }}>
          {tt('is_phase', { phase: PHASES.has(phase) ? tt(`is_phase_${phase}`) : phase })}
        </div>
      )}
      {toast && (
        <div data-testid="is-result" role="status" style={{ position: 'absolute', top: '2.5em', right: '0.5em', maxWidth: '60%', background: 'rgba(20,22,28,0.92)', color: '#eee', padding: '0.5em 0.8em', borderRadius: 8 }}>
          <div data-testid="is-result-score">
            {toast.accuracy}%{toast.xpDelta > 0 ? ` ${tt('is_xp', { n: toast.xpDelta })}` : ''}
          </div>
          <div>
            <span className="muted">{tt('is_reference')}: </span>
            {toast.diff.ref.map((w, i) => (
              <span key={i} style={{ color: refColour[w.status], marginRight: '0.25em' }}>
                {w.word}
              </span>
            ))}
          </div>
          <div>
            <span className="muted">{tt('is_you_said')}: </span>
            {toast.diff.utt.map((w, i) => (
              <span key={i} style={{ color: uttColour[w.status], marginRight: '0.25em' }}>
                {w.word}
              </span>
            ))}
          </div>
        </div>
      )}
    </>
  );
}
