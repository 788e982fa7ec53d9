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
  vc_start: { en: 'Start voice chat' },
  vc_end: { en: 'End session' },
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
