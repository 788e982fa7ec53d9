// Voice mode: a spoken session with the coach. The page captures the microphone and sends its
// frames; the back end listens, answers and speaks ("voice:state"). Ending stops every track of
// the microphone, then saves the recording in the learner's folder (asked for once).
import { useEffect, useRef, useState } from 'react';
import { api } from '../../api';
import { subscribe } from '../../bridge/event';
import { invoke } from '../../bridge/invoke';
import { openDialog } from '../../bridge/shell';
import { registerMessages } from '../../i18n/messages';
import { useT } from '../../i18n/useT';
import { browserStorage } from '../../store/storage';
import { learnerContext } from '../../shared/assistant/learnerContext';
import { openMicrophone } from '../../shared/microphone';
import { startVoiceSession } from '../../shared/assistant/voiceStart';
import type { ChatSettings } from './chatSettings';
import { VoiceResult } from './VoiceResult';

registerMessages({
  vc_start: { en: 'Start voice chat' },
  vc_end: { en: 'End session' },
  vc_interrupt: { en: 'Interrupt' },
  vc_interrupt_tip: { en: 'Stop the reply and take your turn' },
  vc_done_speaking: { en: "I'm done speaking →" },
  vc_error: { en: 'Voice error:' },
  vc_state_listening: { en: 'Listening…' },
  vc_state_thinking: { en: 'Thinking…' },
  vc_state_speaking: { en: 'Speaking…' },
  vc_state_starting: { en: 'Starting…' },
  vc_wait: { en: 'Wait before replying' },
  vc_patient: { en: 'Patient' },
  vc_normal: { en: 'Normal' },
  vc_quick: { en: 'Quick' },
  vc_choose_folder: { en: 'Choose recording save folder' },
  vc_saving: { en: 'Saving the recording…' },
  vc_saved: { en: 'Recording saved: {label}' },
  vc_not_saved: { en: 'The recording was not saved: {error}' },
  vc_intro: { en: 'Talk with your coach out loud. Use headphones so the coach does not hear itself.' },
});

type Phase = 'idle' | 'starting' | 'live' | 'saving' | 'saved' | 'error';

// The back end's states as the learner sees them: hearing the words and waiting for the reply
// are both the coach thinking.
export function shownState(state: string): '' | 'listening' | 'thinking' | 'speaking' {
  if (state === 'listening' || state === 'speaking') return state;
  if (state === 'transcribing' || state === 'processing' || state === 'thinking') return 'thinking';
  return '';
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function VoiceMode({ settings, onSettings }: { settings: ChatSettings; onSettings: (c: Partial<ChatSettings>) => void }) {
  const tr = useT();
  const [phase, setPhase] = useState<Phase>('idle');
  const [voiceState, setVoiceState] = useState<string>('');
  const [level, setLevel] = useState(0);
  const [message, setMessage] = useState<string | null>(null);
  const mic = useRef<{ stop: () => void } | null>(null);
  const running = useRef(false);

  // Whether the page still wants the session: false once it ended, for any reason, or the view
  // went away. A microphone that opens after that is let go at once.
  const wanted = useRef(false);
  // A state of the session seen since it began: an error before it is a start that failed.
  const heard = useRef(false);
  // What the learner said in this session, turn by turn, for the evaluation.
  const said = useRef<string[]>([]);
  const [saved, setSaved] = useState<{ dir: string; label: string } | null>(null);

  const releaseMic = () => {
    mic.current?.stop();
    mic.current = null;
  };

  // The back end ended the session on its own (a failed set-up, a lost device): the page lets go
  // of the microphone too.
  const endedByBackEnd = (error: string | null) => {
    if (!wanted.current) return;
    wanted.current = false;
    running.current = false;
    releaseMic();
    setVoiceState('');
    setPhase(error ? 'error' : 'idle');
  };

  useEffect(() => {
    const stopState = subscribe<Record<string, unknown> | string>('voice:state', (e) => {
      const p = e.payload;
      const state = typeof p === 'string' ? p : String(p?.state ?? '');
      const error = typeof p === 'object' && p && typeof p.error === 'string' ? p.error : null;
      if (state === 'error') {
        if (error) setMessage(`${tr('vc_error')} ${error}`);
        if (!heard.current) endedByBackEnd(error ?? '');
        return;
      }
      if (state === 'idle') {
        endedByBackEnd(null);
        return;
      }
      heard.current = true;
      if (state === 'processing' && typeof p === 'object' && p && typeof p.transcript === 'string' && p.transcript.trim()) said.current.push(p.transcript.trim());
      setVoiceState(state);
    });
    const stopLevel = subscribe<Record<string, unknown>>('voice:level', (e) => {
      if (e.payload?.side === 'ai') return;
      setLevel(Number(e.payload?.mic ?? e.payload?.level ?? 0) || 0);
    });
    return () => {
      stopState();
      stopLevel();
      // Leaving the view ends a running session and lets go of the microphone.
      wanted.current = false;
      releaseMic();
      if (running.current) void api.voice.voiceSessionStop().catch(() => undefined);
      running.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  async function start() {
    setPhase('starting');
    setMessage(null);
    wanted.current = true;
    heard.current = false;
    said.current = [];
    setSaved(null);
    try {
      const learner = settings.personalize ? await learnerContext(invoke, browserStorage()).catch(() => '') : '';
      const systemPrompt = learner ? `${settings.systemPrompt}\n\n${learner}` : settings.systemPrompt;
      await startVoiceSession({
        start: () =>
          api.voice.voiceSessionStart({
            systemPrompt,
            initialMessages: [],
            maxTokens: settings.voiceMaxTokens,
            voiceIndex: settings.voiceIndex,
            speed: settings.voiceSpeed,
            volume: settings.voiceVolume,
            ttsEngine: settings.ttsEngine,
            cartesiaVoiceId: settings.cartesiaVoiceId || null,
            streamLlm: settings.cartesiaStreamLlm,
            bufferDelayMs: settings.cartesiaBufferMs,
            saveTurns: true,
            accessToken: null,
            endOfTurn: settings.voiceEndOfTurn,
          }),
        stop: () => api.voice.voiceSessionStop(),
        sleep,
      });
      running.current = true;
      const opened = await openMicrophone((samples, sampleRate) => {
        void api.voice.voiceHfpFrame({ samples: Array.from(samples), sampleRate }).catch(() => undefined);
      });
      if (!wanted.current) {
        opened.stop();
        return;
      }
      mic.current = opened;
      setPhase('live');
    } catch (e) {
      wanted.current = false;
      releaseMic();
      if (running.current) await api.voice.voiceSessionStop().catch(() => undefined);
      running.current = false;
      setPhase('error');
      setMessage(`${tr('vc_error')} ${String(e instanceof Error ? e.message : e)}`);
    }
  }

  async function end() {
    wanted.current = false;
    releaseMic();
    running.current = false;
    await api.voice.voiceSessionStop().catch(() => undefined);
    setVoiceState('');
    setPhase('saving');
    await sleep(600);
    try {
      let dir = await api.voice.voiceGetSavePath();
      if (!dir) {
        const chosen = await openDialog({ directory: true, title: tr('vc_choose_folder') });
        dir = Array.isArray(chosen) ? chosen[0] : chosen;
        if (!dir) {
          setPhase('idle');
          return;
        }
        await api.voice.voiceSetSavePath({ path: dir });
      }
      // The answer is the folder and the session's label, the stem of its recordings.
      const written = await api.voice.voiceAutoSave({ dir });
      const label = Array.isArray(written) && typeof written[1] === 'string' ? written[1] : dir;
      setPhase('saved');
      setMessage(tr('vc_saved', { label }));
      if (Array.isArray(written) && typeof written[1] === 'string') setSaved({ dir, label });
    } catch (e) {
      setPhase('error');
      setMessage(tr('vc_not_saved', { error: String(e) }));
    }
  }

  const shown = shownState(voiceState);
  const stateLabel = phase === 'starting' ? tr('vc_state_starting') : shown ? tr(`vc_state_${shown}`) : '';
  return (
    <div className="voice-mode" data-testid="voice-mode">
      <p className="voice-intro">{tr('vc_intro')}</p>
      <div className="voice-orb" data-state={shown || phase} style={{ ['--level' as string]: String(Math.min(1, level)) }} aria-hidden="true" />
      <p className="voice-state" role="status" data-testid="voice-state" data-state={shown}>
        {stateLabel}
      </p>
      <div className="voice-actions">
        {phase === 'live' ? (
          <>
            <button type="button" data-testid="voice-interrupt" title={tr('vc_interrupt_tip')} onClick={() => void api.voice.voiceInterrupt().catch(() => undefined)}>
              {tr('vc_interrupt')}
            </button>
            <button type="button" data-testid="voice-force-turn" onClick={() => void api.voice.voiceForceTurn().catch(() => undefined)}>
              {tr('vc_done_speaking')}
            </button>
            <button type="button" className="danger" data-testid="voice-end" onClick={() => void end()}>
              {tr('vc_end')}
            </button>
          </>
        ) : (
          <button type="button" className="primary" data-testid="voice-start" disabled={phase === 'starting' || phase === 'saving'} onClick={() => void start()}>
            {tr('vc_start')}
          </button>
        )}
      </div>
      {phase === 'saving' && <p role="status">{tr('vc_saving')}</p>}
      {message && (
        <p className={phase === 'error' ? 'error' : 'voice-message'} role={phase === 'error' ? 'alert' : 'status'} data-testid="voice-message">
          {message}
        </p>
      )}
      {phase === 'saved' && saved && (
        <VoiceResult
          dir={saved.dir}
          label={saved.label}
          transcript={said.current.join('\n')}
          onClose={() => {
            setSaved(null);
            setMessage(null);
            setPhase('idle');
          }}
        />
      )}
      <label className="voice-setting">
        {tr('vc_wait')}{' '}
        <select data-testid="voice-end-of-turn" value={settings.voiceEndOfTurn} disabled={phase === 'live'} onChange={(e) => onSettings({ voiceEndOfTurn: e.target.value as ChatSettings['voiceEndOfTurn'] })}>
          <option value="patient">{tr('vc_patient')}</option>
          <option value="normal">{tr('vc_normal')}</option>
          <option value="quick">{tr('vc_quick')}</option>
        </select>
      </label>
    </div>
  );
}
