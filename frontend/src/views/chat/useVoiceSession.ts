// A spoken session with the back end, as the page holds it: the start (a session left running
// is stopped and the start retried), the page's microphone and its frames, the states the
// learner sees, and the end, after which no track of the microphone is left open, however the
// session ended (the learner, the back end, the view going away).
import { useEffect, useRef, useState } from 'react';
import { api } from '../../api';
import type { VoiceSessionOptions } from '../../api/voice';
import { subscribe } from '../../bridge/event';
import { shownError } from '../../errors/learnerText';
import { registerMessages } from '../../i18n/messages';
import { useT } from '../../i18n/useT';
import { openMicrophone } from '../../shared/microphone';
import { startVoiceSession } from '../../shared/assistant/voiceStart';

registerMessages({
  vc_interrupt: { en: 'Interrupt', ko: '끼어들기', zh: '打断', ja: '割り込む', it: 'Interrompi' },
  vc_interrupt_tip: { en: 'Stop the reply and take your turn', ko: '답변을 멈추고 내 차례로 넘어가요', zh: '停止回复，轮到你说', ja: '返答を止めて自分の番にする', it: 'Ferma la risposta e prendi la parola' },
  vc_done_speaking: { en: "I'm done speaking →", ko: '다 말했어요 →', zh: '我说完了 →', ja: '話し終わりました →', it: 'Ho finito di parlare →' },
  vc_error: { en: 'Voice error:', ko: '음성 오류:', zh: '语音出错：', ja: '音声エラー：', it: 'Errore vocale:' },
  vc_state_listening: { en: 'Listening…', ko: '듣는 중…', zh: '正在听…', ja: '聞き取り中…', it: 'Ascolto…' },
  vc_state_thinking: { en: 'Thinking…', ko: '생각 중…', zh: '思考中…', ja: '考え中…', it: 'Sto pensando…' },
  vc_state_speaking: { en: 'Speaking…', ko: '말하는 중…', zh: '正在说…', ja: '話しています…', it: 'Sto parlando…' },
  vc_state_starting: { en: 'Starting…', ko: '시작하는 중…', zh: '正在启动…', ja: '開始中…', it: 'Avvio…' },
});

export type VoicePhase = 'idle' | 'starting' | 'live' | 'saving' | 'saved' | 'error';

// The back end's states as the learner sees them: hearing the words and waiting for the reply
// are both the coach thinking.
export function shownState(state: string): '' | 'listening' | 'thinking' | 'speaking' {
  if (state === 'listening' || state === 'speaking') return state;
  if (state === 'transcribing' || state === 'processing' || state === 'thinking') return 'thinking';
  return '';
}

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function useVoiceSession() {
  const tr = useT();
  const [phase, setPhase] = useState<VoicePhase>('idle');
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
  // What the learner said in this session, turn by turn.
  const said = useRef<string[]>([]);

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
      if (!wanted.current) return;
      const p = e.payload;
      const state = typeof p === 'string' ? p : String(p?.state ?? '');
      const error = typeof p === 'object' && p && typeof p.error === 'string' ? p.error : null;
      if (state === 'error') {
        if (error) setMessage(`${tr('vc_error')} ${shownError(tr, error)}`);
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
      // Ending the session: a stop that fails leaves nothing for the learner.
      if (running.current) void api.voice.voiceSessionStop().catch(() => undefined);
      running.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Starts a session with the options `prepare` answers (it may do other work first), then runs
  // `started` (a stop of a session left running would undo what it sets); true once it is live.
  async function start(prepare: () => Promise<VoiceSessionOptions>, started?: () => Promise<void>): Promise<boolean> {
    setPhase('starting');
    setMessage(null);
    wanted.current = true;
    heard.current = false;
    said.current = [];
    try {
      const options = await prepare();
      await startVoiceSession({ start: () => api.voice.voiceSessionStart(options), stop: () => api.voice.voiceSessionStop(), sleep });
      running.current = true;
      if (started) await started();
      const opened = await openMicrophone((samples, sampleRate) => {
        // A lost frame only thins what is heard; the session goes on.
        void api.voice.voiceHfpFrame({ samples: Array.from(samples), sampleRate }).catch(() => undefined);
      });
      if (!wanted.current) {
        opened.stop();
        return false;
      }
      mic.current = opened;
      setPhase('live');
      return true;
    } catch (e) {
      wanted.current = false;
      releaseMic();
      // Ending the session: a stop that fails leaves nothing for the learner.
      if (running.current) await api.voice.voiceSessionStop().catch(() => undefined);
      running.current = false;
      setPhase('error');
      setMessage(`${tr('vc_error')} ${shownError(tr, e instanceof Error ? e.message : e)}`);
      return false;
    }
  }

  // The learner ends the session.
  async function stop() {
    wanted.current = false;
    releaseMic();
    running.current = false;
    // Ending the session: a stop that fails leaves nothing for the learner.
    await api.voice.voiceSessionStop().catch(() => undefined);
    setVoiceState('');
  }

  // A press during the session (interrupt, end of turn) that fails is told; the session goes on.
  const press = (command: () => Promise<unknown>) => () =>
    void command().catch((e) => setMessage(`${tr('vc_error')} ${shownError(tr, e)}`));
  const interrupt = press(() => api.voice.voiceInterrupt());
  const forceTurn = press(() => api.voice.voiceForceTurn());

  return { phase, setPhase, voiceState, shown: shownState(voiceState), level, message, setMessage, said, start, stop, interrupt, forceTurn };
}
