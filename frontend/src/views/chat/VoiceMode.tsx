// Voice mode: a spoken session with the coach. The page captures the microphone and sends its
// frames; the back end listens, answers and speaks ("voice:state"). Ending stops every track of
// the microphone, then saves the recording in the learner's folder (asked for once).
import { useState } from 'react';
import { api } from '../../api';
import { invoke } from '../../bridge/invoke';
import { openDialog } from '../../bridge/shell';
import { registerMessages } from '../../i18n/messages';
import { useT } from '../../i18n/useT';
import { browserStorage } from '../../store/storage';
import { learnerContext } from '../../shared/assistant/learnerContext';
import { voiceSessionOptions, type ChatSettings } from './chatSettings';
import { VoiceResult } from './VoiceResult';
import { sleep, useVoiceSession } from './useVoiceSession';

registerMessages({
  vc_start: { en: 'Start voice chat', ko: '음성 대화 시작', zh: '开始语音对话', ja: '音声チャットを開始', it: 'Avvia chat vocale' },
  vc_end: { en: 'End session', ko: '세션 종료', zh: '结束对话', ja: 'セッションを終了', it: 'Termina sessione' },
  vc_wait: { en: 'Wait before replying', ko: '답하기 전 대기', zh: '回复前等待', ja: '返答までの待ち時間', it: 'Attesa prima di rispondere' },
  vc_patient: { en: 'Patient', ko: '여유 있게', zh: '耐心', ja: 'ゆっくり', it: 'Paziente' },
  vc_normal: { en: 'Normal', ko: '보통', zh: '正常', ja: '標準', it: 'Normale' },
  vc_quick: { en: 'Quick', ko: '빠르게', zh: '快速', ja: 'すばやく', it: 'Rapida' },
  vc_choose_folder: { en: 'Choose recording save folder', ko: '녹음 저장 폴더 선택', zh: '选择录音保存文件夹', ja: '録音の保存先フォルダを選択', it: 'Scegli la cartella in cui salvare le registrazioni' },
  vc_saving: { en: 'Saving the recording…', ko: '녹음 저장 중…', zh: '正在保存录音…', ja: '録音を保存中…', it: 'Salvataggio della registrazione…' },
  vc_saved: { en: 'Recording saved: {label}', ko: '녹음을 저장했어요: {label}', zh: '录音已保存：{label}', ja: '録音を保存しました：{label}', it: 'Registrazione salvata: {label}' },
  vc_not_saved: { en: 'The recording was not saved: {error}', ko: '녹음을 저장하지 못했어요: {error}', zh: '录音未保存：{error}', ja: '録音は保存されませんでした：{error}', it: 'La registrazione non è stata salvata: {error}' },
  vc_intro: { en: 'Talk with your coach out loud. Use headphones so the coach does not hear itself.', ko: '코치와 소리 내어 대화해 보세요. 코치가 자기 목소리를 듣지 않도록 헤드폰을 사용하세요.', zh: '和教练大声对话吧。请戴上耳机，以免教练听到自己的声音。', ja: 'コーチと声に出して話しましょう。コーチが自分の声を拾わないよう、ヘッドホンを使ってください。', it: 'Parla ad alta voce con il tuo coach. Usa le cuffie, così il coach non sente sé stesso.' },
});

export function VoiceMode({ settings, onSettings }: { settings: ChatSettings; onSettings: (c: Partial<ChatSettings>) => void }) {
  const tr = useT();
  const { phase, setPhase, shown, level, message, setMessage, said, start: startSession, stop, interrupt, forceTurn } = useVoiceSession();
  const [saved, setSaved] = useState<{ dir: string; label: string } | null>(null);

  async function start() {
    setSaved(null);
    await startSession(async () => {
      // The learner's context only personalises the talk: without it the session still runs.
      const learner = settings.personalize ? await learnerContext(invoke, browserStorage()).catch(() => '') : '';
      const systemPrompt = learner ? `${settings.systemPrompt}\n\n${learner}` : settings.systemPrompt;
      return voiceSessionOptions(settings, { systemPrompt, initialMessages: [], saveTurns: true });
    });
  }

  async function end() {
    await stop();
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
      const label = Array.isArray(written) && typeof written[1] === 'string' ? written[1] : null;
      setPhase('saved');
      setMessage(tr('vc_saved', { label: label ?? dir }));
      if (label !== null) setSaved({ dir, label });
    } catch (e) {
      setPhase('error');
      setMessage(tr('vc_not_saved', { error: String(e) }));
    }
  }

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
            <button type="button" data-testid="voice-interrupt" title={tr('vc_interrupt_tip')} onClick={interrupt}>
              {tr('vc_interrupt')}
            </button>
            <button type="button" data-testid="voice-force-turn" onClick={forceTurn}>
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
