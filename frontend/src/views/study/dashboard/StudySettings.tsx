// Card study settings: daily limits and the order of new cards, card speech (engine, voice, speed,
// volume, with a preview), the help language, automatic translation, and whether a rating is
// suggested. Stored by the state store, which passes them on to the back end.
import { useEffect, useMemo, useState } from 'react';
import { invoke } from '../../../bridge/invoke';
import { Modal } from '../../../shared/Modal';
import { formatNumber } from '../../../i18n/format';
import { notify, useApp } from '../../../store';
import { browserStorage } from '../../../store/storage';
import {
  HELP_LANGUAGE_CHOICES,
  loadStudySettings,
  NEW_CARD_ORDERS,
  saveStudySettings,
  STUDY_SETTINGS_KEY,
  type StudySettings,
} from '../../../store/studySettings';
import { readSuggestionsOn, SUGGEST_KEY } from '../session';
import { accessToken } from '../../../auth';
import { api } from '../../../api';
import '../flowMessages';

type Tr = (key: string, vars?: Record<string, string | number>) => string;

interface Choice {
  id: string;
  label: string;
  available: boolean;
}

interface Voice {
  index: number;
  label: string;
}

export const LIMIT_BOUNDS = { newPerDay: [0, 9999], reviewsPerDay: [0, 99999] } as const;

// A typed limit: whole numbers within bounds, else null (the field shows why).
export function readLimit(text: string, [min, max]: readonly [number, number]): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = Number(text);
  return n >= min && n <= max ? n : null;
}

// The engines the back end reports keep their stored labels; the learner reads the three it
// knows in the interface language, and any other by its label.
const ENGINE_KEYS: Record<string, string> = { kokoro: 'vss_engine_kokoro', say: 'vss_engine_say', cartesia: 'vss_engine_cartesia' };

export function engineName(tr: Tr, engine: { id: string; label?: string }): string {
  const key = ENGINE_KEYS[engine.id];
  return key ? tr(key) : engine.label || engine.id;
}

function readEngines(status: unknown): Choice[] {
  const models = status && typeof status === 'object' ? (status as Record<string, unknown>).ttsModels : null;
  if (!Array.isArray(models)) return [];
  return models
    .filter((m): m is Record<string, unknown> => !!m && typeof m === 'object' && typeof (m as Record<string, unknown>).id === 'string')
    .map((m) => ({ id: m.id as string, label: typeof m.label === 'string' ? m.label : (m.id as string), available: m.available === true }));
}

function readCloudVoices(status: unknown): { id: string; label: string }[] {
  const list = status && typeof status === 'object' ? (status as Record<string, unknown>).cartesiaVoices : null;
  if (!Array.isArray(list)) return [];
  return list
    .filter((v): v is Record<string, unknown> => !!v && typeof v === 'object' && typeof (v as Record<string, unknown>).id === 'string')
    .map((v) => ({ id: v.id as string, label: typeof v.label === 'string' ? v.label : (v.id as string) }));
}

function readVoices(status: unknown): Voice[] {
  const list = status && typeof status === 'object' ? (status as Record<string, unknown>).voices : null;
  if (!Array.isArray(list)) return [];
  return list
    .filter((v): v is Record<string, unknown> => !!v && typeof v === 'object' && typeof (v as Record<string, unknown>).index === 'number')
    .map((v) => ({ index: v.index as number, label: typeof v.label === 'string' ? v.label : String(v.index) }));
}

export function StudySettingsDialog({ tr, onClose }: { tr: Tr; onClose: (saved: boolean) => void }) {
  const storage = useMemo(() => browserStorage(), []);
  const lang = useApp((st) => st.uiLang);
  const [s, setS] = useState<StudySettings>(() => loadStudySettings(storage));
  const [newText, setNewText] = useState(() => String(s.newPerDay));
  const [reviewText, setReviewText] = useState(() => String(s.reviewsPerDay));
  const [suggest, setSuggest] = useState(() => readSuggestionsOn(storage));
  const [engines, setEngines] = useState<Choice[]>([]);
  const [voices, setVoices] = useState<Voice[]>([]);
  const [cloudVoices, setCloudVoices] = useState<{ id: string; label: string }[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const set = <K extends keyof StudySettings>(k: K, v: StudySettings[K]) => setS((o) => ({ ...o, [k]: v }));

  useEffect(() => {
    let live = true;
    api.tts.voiceTtsCheck()
      .then((st) => {
        if (!live) return;
        setEngines(readEngines(st));
        setVoices(readVoices(st));
        setCloudVoices(readCloudVoices(st));
      })
      // Without the voice check the engine lists show the built-in choices.
      .catch(() => undefined);
    // No voice chosen yet: start from the voice the program speaks with.
    if (storage.getItem(STUDY_SETTINGS_KEY) === null) {
      api.tts.getActiveVoice()
        .then((v) => live && typeof v === 'number' && setS((o) => ({ ...o, voiceIndex: v })))
        // Without the active voice the first one is chosen.
        .catch(() => undefined);
    }
    return () => {
      live = false;
    };
  }, [storage]);

  const newPerDay = readLimit(newText, LIMIT_BOUNDS.newPerDay);
  const reviewsPerDay = readLimit(reviewText, LIMIT_BOUNDS.reviewsPerDay);
  const valid = newPerDay !== null && reviewsPerDay !== null;

  const preview = async () => {
    setPreviewError(null);
    let token: string | null = null;
    if (s.ttsEngine === 'cartesia') token = await accessToken();
    try {
      await api.tts.voiceTtsPreview({
        text: tr('vss_preview_text'),
        voiceIndex: s.voiceIndex,
        speed: s.voiceSpeed,
        volume: s.voiceVolume,
        ttsEngine: s.ttsEngine,
        cartesiaVoiceId: s.cartesiaVoiceId || null,
        accessToken: token,
      });
    } catch (e) {
      setPreviewError(tr('vss_preview_failed', { error: String(e) }));
    }
  };

  const save = async () => {
    if (newPerDay === null || reviewsPerDay === null) return;
    setBusy(true);
    setError(null);
    try {
      await saveStudySettings(invoke, storage, { ...s, newPerDay, reviewsPerDay });
      storage.setItem(SUGGEST_KEY, suggest ? '1' : '0');
      notify(tr('vss_saved'), 'success');
      onClose(true);
    } catch (e) {
      setError(tr('vss_save_failed', { error: String(e) }));
      setBusy(false);
    }
  };

  const voiceChoices = voices.length ? voices : [{ index: s.voiceIndex, label: String(s.voiceIndex + 1) }];

  return (
    <Modal onClose={() => onClose(false)} label={tr('vss_title')} testId="study-settings" className="vss">
      <form
        className="vss-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <h2>{tr('vss_title')}</h2>
        <label>
          <span>{tr('vss_new_per_day')}</span>
          <input data-testid="vss-new-per-day" inputMode="numeric" value={newText} onChange={(e) => setNewText(e.target.value)} aria-invalid={newPerDay === null} />
          {newPerDay === null && <small className="vstudy-error">{tr('vss_range', { min: 0, max: LIMIT_BOUNDS.newPerDay[1] })}</small>}
        </label>
        <label>
          <span>{tr('vss_reviews_per_day')}</span>
          <input data-testid="vss-reviews-per-day" inputMode="numeric" value={reviewText} onChange={(e) => setReviewText(e.target.value)} aria-invalid={reviewsPerDay === null} />
          {reviewsPerDay === null && <small className="vstudy-error">{tr('vss_range', { min: 0, max: LIMIT_BOUNDS.reviewsPerDay[1] })}</small>}
        </label>
        <label>
          <span>{tr('vss_order')}</span>
          <select data-testid="vss-order" value={s.newOrder} onChange={(e) => set('newOrder', e.target.value as StudySettings['newOrder'])}>
            {NEW_CARD_ORDERS.map((o) => (
              <option key={o} value={o}>
                {tr(`vss_order_${o}`)}
              </option>
            ))}
          </select>
        </label>
        <label className="vss-check">
          <input type="checkbox" data-testid="vss-ignore-limit" checked={s.newIgnoresReviewLimit} onChange={(e) => set('newIgnoresReviewLimit', e.target.checked)} />
          <span>{tr('vss_ignore_limit')}</span>
        </label>
        <small className="vstudy-muted">{tr('vss_ignore_limit_help')}</small>
        <label>
          <span>{tr('vss_engine')}</span>
          <select data-testid="vss-engine" value={s.ttsEngine} onChange={(e) => set('ttsEngine', e.target.value)}>
            <option value="auto">{tr('vss_engine_auto')}</option>
            {engines.map((en) => (
              <option key={en.id} value={en.id} disabled={!en.available && en.id !== s.ttsEngine}>
                {engineName(tr, en)}
              </option>
            ))}
            {s.ttsEngine !== 'auto' && !engines.some((en) => en.id === s.ttsEngine) && <option value={s.ttsEngine}>{engineName(tr, { id: s.ttsEngine })}</option>}
          </select>
        </label>
        {s.ttsEngine === 'cartesia' ? (
          <label>
            <span>{tr('vss_voice')}</span>
            <select data-testid="vss-voice" value={s.cartesiaVoiceId} onChange={(e) => set('cartesiaVoiceId', e.target.value)}>
              <option value="">{tr('vss_voice_default')}</option>
              {cloudVoices.map((v) => (
                <option key={v.id} value={v.id}>
                  {v.label}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <label>
            <span>{tr('vss_voice')}</span>
            <select data-testid="vss-voice" value={s.voiceIndex} onChange={(e) => set('voiceIndex', Number(e.target.value))}>
              {voiceChoices.map((v) => (
                <option key={v.index} value={v.index}>
                  {v.label}
                </option>
              ))}
            </select>
          </label>
        )}
        <label>
          <span>
            {tr('vss_speed')} ({formatNumber(lang, s.voiceSpeed, 1)}×)
          </span>
          <input type="range" data-testid="vss-speed" min={0.5} max={2} step={0.1} value={s.voiceSpeed} onChange={(e) => set('voiceSpeed', Number(e.target.value))} />
        </label>
        <label>
          <span>
            {tr('vss_volume')} ({Math.round(s.voiceVolume * 100)}%)
          </span>
          <input type="range" data-testid="vss-volume" min={0.1} max={3} step={0.1} value={s.voiceVolume} onChange={(e) => set('voiceVolume', Number(e.target.value))} />
        </label>
        <div className="vstudy-row">
          <button type="button" data-testid="vss-preview" onClick={() => void preview()}>
            {tr('vss_preview')}
          </button>
          {previewError && (
            <span className="vstudy-error" data-testid="vss-preview-error">
              {previewError}
            </span>
          )}
        </div>
        <label>
          <span>{tr('vss_help_lang')}</span>
          <select data-testid="vss-help-lang" value={s.helpLang} onChange={(e) => set('helpLang', e.target.value)}>
            {HELP_LANGUAGE_CHOICES.map((l) => (
              <option key={l} value={l}>
                {tr(`vss_help_${l}`)}
              </option>
            ))}
          </select>
        </label>
        <label className="vss-check">
          <input type="checkbox" data-testid="vss-auto-translate" checked={s.autoTranslate} onChange={(e) => set('autoTranslate', e.target.checked)} />
          <span>{tr('vss_auto_translate')}</span>
        </label>
        <label className="vss-check">
          <input type="checkbox" data-testid="vss-suggest" checked={suggest} onChange={(e) => setSuggest(e.target.checked)} />
          <span>{tr('vss_suggest')}</span>
        </label>
        {error && (
          <p className="vstudy-error" role="alert" data-testid="vss-error">
            {error}
          </p>
        )}
        <div className="vstudy-row">
          <button type="submit" className="primary" data-testid="vss-save" disabled={busy || !valid}>
            {tr('vss_save')}
          </button>
          <button type="button" onClick={() => onClose(false)}>
            {tr('vss_cancel')}
          </button>
        </div>
      </form>
    </Modal>
  );
}
