// The local model manager: for each engine its models with their size and state, downloads
// with their progress, and Use and Delete for what is on this device. It is its own module so
// that the first-run setup can show it for a subset of the engines.
import { useCallback, useEffect, useState } from 'react';
import { ask } from '../shared/confirm';
import { listen } from '../bridge/event';
import { formatNumber } from '../i18n/format';
import { usePlural, useT } from '../i18n/useT';
import { appStore, useApp } from '../store';
import { Loaded, errorText, useLoader } from './useLoader';
import { api } from '../api';
import type { Engine, ModelEntry, EngineEntry } from '../api/llm';
import type { KokoroVoice as Voice } from '../api/tts';
import './messages';
import './settings.css';
export type { EngineEntry, ModelEntry, Engine };

interface Progress {
  id: string;
  percent: number;
}
interface ManagerData {
  engines: EngineEntry[];
  voices: Voice[];
  activeVoice: number;
}

// The catalogue's own models have descriptions of ours, in the interface language; any other
// model keeps the catalogue's text.
const DESCRIBED = new Set([
  'tiny.en',
  'base.en',
  'small.en',
  'medium.en',
  'large-v3',
  'qwen35-4b-q4',
  'qwen35-9b-q4',
  'llama31-8b-q4',
  'kokoro-v1',
  'multilingual-e5-small',
]);
export function descriptionKey(id: string): string | null {
  return DESCRIBED.has(id) ? `models_desc_${id.replace(/[^a-z0-9]+/gi, '_')}` : null;
}

export interface DeviceSummary {
  count: number;
  totalMb: number;
  byEngine: { engine: Engine; mb: number }[];
}

// What is on this device, in all and per engine (engines with nothing downloaded left out).
export function deviceSummary(engines: EngineEntry[]): DeviceSummary {
  let count = 0;
  let totalMb = 0;
  const byEngine: DeviceSummary['byEngine'] = [];
  for (const e of engines) {
    const mine = e.models.filter((m) => m.downloaded);
    const mb = mine.reduce((sum, m) => sum + (Number(m.size_mb) || 0), 0);
    count += mine.length;
    totalMb += mb;
    if (mine.length > 0) byEngine.push({ engine: e.engine, mb });
  }
  return { count, totalMb, byEngine };
}

const ENGINE_SHORT: Record<Engine, string> = {
  whisper: 'settings_models_bar_whisper',
  llm: 'settings_models_bar_llm',
  tts: 'settings_models_bar_tts',
  embed: 'settings_models_bar_embed',
};

// "{mb} MB" below 1,000 MB, else GB (MB / 1024) with one decimal, in the language's digits.
export function formatModelSize(mb: number, lang = 'en'): string {
  return mb >= 1000 ? `${formatNumber(lang, mb / 1024, 1)} GB` : `${formatNumber(lang, Math.round(mb), 0)} MB`;
}

// A display name such as "Whisper small (en) (q5_1)" splits into the name and the message key of
// its language; a quantisation suffix is dropped.
export function modelNameParts(display: string): { name: string; language: string | null } {
  let name = display.replace(/\s*\(q\d[^)]*\)\s*$/i, '').trim();
  let language: string | null = null;
  const m = /\s*\((en|multilingual)\)\s*$/i.exec(name);
  if (m) {
    language = m[1].toLowerCase() === 'en' ? 'settings_model_lang_en' : 'settings_model_lang_any';
    name = name.slice(0, m.index).trim();
  }
  return { name, language };
}

const ENGINE_TITLES: Record<Engine, string> = {
  whisper: 'settings_engine_whisper',
  llm: 'settings_engine_llm',
  tts: 'settings_engine_tts',
  embed: 'settings_engine_embed',
};

function VoicePicker({ voices, active }: { voices: Voice[]; active: number }) {
  const tr = useT();
  const [chosen, setChosen] = useState(active);
  const [error, setError] = useState('');
  const choose = async (index: number) => {
    const before = chosen;
    setChosen(index);
    setError('');
    try {
      await api.tts.setActiveVoice({ voiceIndex: index });
    } catch (e) {
      setChosen(before);
      setError(errorText(e));
    }
  };
  return (
    <label className="settings-field">
      <span>{tr('settings_model_voice')}</span>
      <select value={chosen} onChange={(e) => void choose(Number(e.target.value))} data-testid="model-voice">
        {voices.map((v) => (
          <option key={v.index} value={v.index}>
            {v.label || v.id}
          </option>
        ))}
      </select>
      {error && <p className="error">{error}</p>}
    </label>
  );
}

function ModelRow({
  engine,
  model,
  progress,
  reload,
  voices,
  activeVoice,
}: {
  engine: Engine;
  model: ModelEntry;
  progress: number | null;
  reload(): void;
  voices: Voice[];
  activeVoice: number;
}) {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const [error, setError] = useState('');
  const descKey = descriptionKey(model.id);
  const description = descKey ? tr(descKey) : model.description;
  const { name, language } = modelNameParts(model.display_name);
  const run = async (work: () => Promise<unknown>) => {
    setError('');
    try {
      await work();
    } catch (e) {
      const text = errorText(e);
      // A stopped download is the learner's own doing: nothing to report.
      if (!text.includes('cancelled')) setError(text);
    }
    reload();
  };
  const download = () => run(() => api.llm.downloadModel({ id: model.id }));
  // A download that cannot be cancelled ends with its own answer, shown on its row.
  const stop = () => void api.llm.cancelModelDownload({ id: model.id }).catch(() => undefined);
  const remove = async () => {
    const answer = await ask({
      title: tr('settings_model_delete_confirm', { name }),
      body: tr('settings_model_delete_body'),
      details: [formatModelSize(model.size_mb, lang)],
      choices: [{ id: 'delete', label: tr('settings_model_delete'), destructive: true }],
    });
    if (answer !== 'delete') return;
    // The list may have changed while the question was open: delete only what is still there.
    const now = await api.llm.modelSetupStatus().catch(() => null);
    const still = now?.find((e) => e.engine === engine)?.models.find((m) => m.id === model.id)?.downloaded;
    if (!still) return reload();
    await run(() => api.llm.deleteModel({ id: model.id }));
  };
  const use = () =>
    run(async () => {
      if (engine === 'llm') await appStore.getState().setActiveProvider('local', model.path ?? null);
      else if (engine === 'whisper') await api.speech.setActiveWhisperModel({ id: model.id });
    });
  let state;
  if (progress !== null) {
    state = (
      <span className="settings-row-start">
        <span className="progress-ring" style={{ ['--p' as string]: progress }} aria-hidden="true" />
        <span>{tr('settings_model_downloading', { p: progress })}</span>
        <button type="button" onClick={stop} data-testid={`model-stop-${model.id}`}>
          {tr('settings_model_stop')}
        </button>
      </span>
    );
  } else if (model.active) {
    // The voice engine's model is in use whenever it is here: its voices are chosen on this row.
    state = (
      <span className="settings-row-start">
        <span>{tr('settings_model_in_use')}</span>
        {engine === 'tts' && voices.length > 0 && <VoicePicker voices={voices} active={activeVoice} />}
      </span>
    );
  } else if (model.downloaded) {
    state = (
      <span className="settings-row-start">
        <span>{tr('settings_model_downloaded')}</span>
        {(engine === 'llm' || engine === 'whisper') && (
          <button type="button" onClick={() => void use()} data-testid={`model-use-${model.id}`}>
            {tr('settings_ai_use')}
          </button>
        )}
        <button type="button" className="destructive" onClick={() => void remove()} data-testid={`model-delete-${model.id}`}>
          {tr('settings_model_delete')}
        </button>
        {engine === 'tts' && voices.length > 0 && <VoicePicker voices={voices} active={activeVoice} />}
      </span>
    );
  } else {
    state = (
      <button type="button" onClick={() => void download()} data-testid={`model-download-${model.id}`}>
        {tr('settings_model_download')}
      </button>
    );
  }
  return (
    <div className="settings-card" data-testid={`model-row-${model.id}`}>
      <div className="settings-row">
        <span>
          <strong>{name}</strong>
          {language && <span className="muted"> · {tr(language)}</span>}
          {model.recommended && <span className="chip"> {tr('settings_model_status_recommended')}</span>}
        </span>
        <span className="muted">{formatModelSize(model.size_mb, lang)}</span>
      </div>
      {description && <p className="muted">{description}</p>}
      {model.min_ram_gb ? <p className="muted">{tr('settings_model_ram', { gb: model.min_ram_gb })}</p> : null}
      {state}
      {error && <p className="error">{error}</p>}
    </div>
  );
}

function Summary({ engines }: { engines: EngineEntry[] }) {
  const tr = useT();
  const counted = usePlural();
  const lang = useApp((s) => s.uiLang);
  const { count, totalMb, byEngine } = deviceSummary(engines);
  const countText = count === 0 ? tr('settings_models_none') : counted('settings_models_many', count, { n: count });
  return (
    <div className="settings-card" data-testid="model-summary">
      <strong>{tr('settings_models_on_device')}</strong>
      <p data-testid="model-summary-count">
        {countText}
        {count > 0 && <> · {tr('settings_models_disk', { size: formatModelSize(totalMb, lang) })}</>}
      </p>
      {totalMb > 0 && (
        <>
          <div className="model-bar" role="img" aria-label={byEngine.map((b) => `${tr(ENGINE_SHORT[b.engine])} ${formatModelSize(b.mb, lang)}`).join(', ')}>
            {byEngine.map((b) => (
              <span key={b.engine} className={`model-bar-${b.engine}`} style={{ flexGrow: b.mb }} />
            ))}
          </div>
          <ul className="model-bar-legend">
            {byEngine.map((b) => (
              <li key={b.engine}>
                <span className={`model-bar-dot model-bar-${b.engine}`} aria-hidden="true" />
                {tr(ENGINE_SHORT[b.engine])} {formatModelSize(b.mb, lang)}
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}

function EngineGroup({
  entry,
  setup,
  progress,
  reload,
  voices,
  activeVoice,
}: {
  entry: EngineEntry;
  setup: boolean;
  progress: Record<string, number>;
  reload(): void;
  voices: Voice[];
  activeVoice: number;
}) {
  const tr = useT();
  const [more, setMore] = useState(false);
  const hasAny = entry.models.some((m) => m.downloaded);
  // In Settings, once something of the engine is here, what is not is folded away.
  const folds = !setup && hasAny;
  const hidden = folds ? entry.models.filter((m) => !m.downloaded && progress[m.id] === undefined) : [];
  const rows = folds && !more ? entry.models.filter((m) => !hidden.includes(m)) : entry.models;
  return (
    <div className="settings-field" data-testid={`model-engine-${entry.engine}`}>
      <strong>{tr(ENGINE_TITLES[entry.engine] ?? entry.engine)}</strong>
      <p className="muted">{tr(`settings_engine_${entry.engine}_purpose`)}</p>
      {!entry.has_binary && <p className="error">{tr(entry.engine === 'llm' ? 'settings_engine_missing_llm' : 'settings_engine_missing')}</p>}
      {rows.map((m) => (
        <ModelRow key={m.id} engine={entry.engine} model={m} progress={progress[m.id] ?? null} reload={reload} voices={voices} activeVoice={activeVoice} />
      ))}
      {hidden.length > 0 && (
        <div>
          <button type="button" className="link" onClick={() => setMore(!more)} aria-expanded={more} data-testid={`model-more-${entry.engine}`}>
            {more ? tr('settings_models_hide') : tr('settings_models_more', { n: hidden.length })}
          </button>
        </div>
      )}
    </div>
  );
}

// `setup` is the first-run form: every model shown, no summary.
export function ModelManager({ engines, setup = false }: { engines?: Engine[]; setup?: boolean }) {
  const loader = useCallback(async (): Promise<ManagerData> => {
    // The voices are an extra of the voice engine's row: without them the list still loads.
    const check = await api.tts.voiceTtsCheck().catch(() => null);
    // Without the active voice the list starts at the first one.
    const activeVoice = await api.tts.getActiveVoice().catch(() => 0);
    const all = await api.llm.modelSetupStatus();
    const list = Array.isArray(all) ? all : [];
    return {
      engines: engines ? list.filter((e) => engines.includes(e.engine)) : list,
      voices: Array.isArray(check?.kokoroVoices) ? check.kokoroVoices : [],
      activeVoice: Number(activeVoice) || 0,
    };
  }, [engines]);
  const [state, retry, reload] = useLoader(loader);
  const [progress, setProgress] = useState<Record<string, number>>({});
  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    void listen<Progress>('model-download', (e) => {
      const p = e.payload;
      if (!p?.id) return;
      setProgress((cur) => {
        const next = { ...cur };
        if (p.percent >= 100) delete next[p.id];
        else next[p.id] = Math.floor(p.percent);
        return next;
      });
    }).then((un) => (live ? (stop = un) : un()));
    return () => {
      live = false;
      stop?.();
    };
  }, []);
  const reloadAndClear = () => {
    setProgress({});
    reload();
  };
  return (
    <Loaded state={state} retry={retry}>
      {(data) => (
        <div className="settings-stack" data-testid="model-manager">
          {!setup && <Summary engines={data.engines} />}
          {data.engines.map((e) => (
            <EngineGroup
              key={e.engine}
              entry={e}
              setup={setup}
              progress={progress}
              reload={reloadAndClear}
              voices={data.voices}
              activeVoice={data.activeVoice}
            />
          ))}
        </div>
      )}
    </Loaded>
  );
}
