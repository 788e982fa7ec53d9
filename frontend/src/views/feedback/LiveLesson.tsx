// The live spoken lesson on one answer: the tutor says the opening line, then a voice session
// goes on from it with the analysis as its material. The learner ends a turn with "I'm done
// speaking →"; moving to the next answer or closing the session ends the lesson and its
// microphone.
import { api } from '../../api';
import { useT } from '../../i18n/useT';
import { browserStorage } from '../../store/storage';
import { readChatSettings, voiceSessionOptions } from '../chat';
import { useVoiceSession } from '../chat';
import { lessonMaterial, lessonOpening, tutorPrompt, type Answer } from './rules';

export function LiveLesson({ speakerName, answer, corrections, version }: { speakerName: string; answer: Answer; corrections: string[]; version: string | null }) {
  const tt = useT();
  const voice = useVoiceSession();
  const live = voice.phase === 'live';

  const start = () =>
    voice.start(async () => {
      const settings = readChatSettings(browserStorage());
      const opening = lessonOpening(version);
      // The tutor speaks first; the lesson goes on even when the voice cannot be heard.
      await api.tts
        .voiceTtsPreview({
          text: opening,
          voiceIndex: settings.voiceIndex,
          speed: settings.voiceSpeed,
          volume: settings.voiceVolume,
          ttsEngine: settings.ttsEngine,
          cartesiaVoiceId: settings.cartesiaVoiceId || null,
          accessToken: null,
          abortable: true,
        })
        .catch((e) => console.warn('the opening line was not spoken:', e));
      return voiceSessionOptions(settings, { systemPrompt: tutorPrompt(speakerName, answer, corrections, version), initialMessages: [{ role: 'assistant', content: opening }], saveTurns: false });
    }, () => api.voice.voiceSetDocContext({ text: lessonMaterial(answer, corrections, version) }).then(() => undefined));

  const label = voice.phase === 'starting' ? tt('vc_state_starting') : voice.shown ? tt(`vc_state_${voice.shown}`) : '';
  return (
    <div className="fb-live" data-testid="fb-live">
      <div style={{ display: 'flex', gap: '0.4em', alignItems: 'center' }}>
        {live ? (
          <>
            <button type="button" data-testid="fb-live-done" onClick={voice.forceTurn}>
              {tt('vc_done_speaking')}
            </button>
            <button type="button" data-testid="fb-live-interrupt" title={tt('vc_interrupt_tip')} onClick={voice.interrupt}>
              {tt('vc_interrupt')}
            </button>
            <button type="button" data-testid="fb-live-stop" onClick={() => void voice.stop().then(() => voice.setPhase('idle'))}>
              {tt('fb_live_stop')}
            </button>
          </>
        ) : (
          <button type="button" className="primary" data-testid="fb-live-start" disabled={voice.phase === 'starting'} onClick={() => void start()}>
            {tt('fb_live_start')}
          </button>
        )}
        <span role="status" data-testid="fb-live-state">
          {label}
        </span>
      </div>
      {voice.message && (
        <p className="error" role="alert" data-testid="fb-live-error">
          {voice.message}
        </p>
      )}
    </div>
  );
}
