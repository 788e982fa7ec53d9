// Voice: the coach's voice, its speed and volume with a preview, and how long spoken replies are.
import { useEffect, useState } from 'react';
import { api } from '../../../api';
import { useT } from '../../../i18n/useT';
import { browserStorage } from '../../../store/storage';
import { readChatSettings, writeChatSettings, type ChatSettings } from '../chatSettings';

export function VoiceSection() {
  const tr = useT();
  const storage = browserStorage();
  const [s, setS] = useState<ChatSettings>(() => readChatSettings(storage));
  const [voices, setVoices] = useState<{ label?: string; id?: string }[]>([]);
  const [error, setError] = useState<string | null>(null);
  const change = (c: Partial<ChatSettings>) => {
    const next = { ...s, ...c };
    writeChatSettings(storage, next);
    setS(next);
  };
  useEffect(() => {
    let live = true;
    api.tts
      .voiceTtsCheck()
      .then((r) => live && setVoices(Array.isArray(r?.kokoroVoices) ? (r.kokoroVoices as { label?: string; id?: string }[]) : []))
      // Without the voice check the list keeps the built-in voices.
      .catch(() => undefined);
    // The back end's voice stands until the learner picks one here.
    if (!readChatSettings(storage).storedVoiceIndex)
      // Without the active voice the first one is chosen.
      api.tts.getActiveVoice().then((v) => live && typeof v === 'number' && setS((x) => ({ ...x, voiceIndex: v }))).catch(() => undefined);
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div className="ais-section" data-testid="ais-voice">
      <label>
        {tr('ais_voice_voice')}{' '}
        <select value={s.voiceIndex} onChange={(e) => change({ voiceIndex: Number(e.target.value) })}>
          {(voices.length ? voices : [{ label: String(s.voiceIndex) }]).map((v, i) => (
            <option key={i} value={voices.length ? i : s.voiceIndex}>
              {v.label ?? v.id ?? i}
            </option>
          ))}
        </select>
      </label>
      <label>
        {tr('ais_voice_speed')} <input type="range" min={0.5} max={2} step={0.05} value={s.voiceSpeed} onChange={(e) => change({ voiceSpeed: Number(e.target.value) })} />
      </label>
      <label>
        {tr('ais_voice_volume')} <input type="range" min={0} max={1} step={0.05} value={s.voiceVolume} onChange={(e) => change({ voiceVolume: Number(e.target.value) })} />
      </label>
      <label>
        {tr('ais_reply_length')} <input type="number" min={50} max={1000} value={s.voiceMaxTokens} onChange={(e) => change({ voiceMaxTokens: Math.max(50, Math.min(1000, Number(e.target.value) || 175)) })} />
      </label>
      <button
        type="button"
        onClick={() => {
          setError(null);
          api.tts
            .voiceTtsPreview({
              text: tr('ais_voice_preview_text'),
              voiceIndex: s.voiceIndex,
              speed: s.voiceSpeed,
              volume: s.voiceVolume,
              ttsEngine: s.ttsEngine,
              cartesiaVoiceId: s.cartesiaVoiceId || null,
              accessToken: null,
            })
            .catch((e) => setError(String(e)));
        }}
      >
        {tr('ais_voice_preview')}
      </button>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
