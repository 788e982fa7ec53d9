// The local model manager: for each engine its models with their size and state, downloads
// with their progress, and Use and Delete for what is on this device. It is its own module so
// that the first-run setup can show it for a subset of the engines.
import { useCallback, useEffect, useState } from 'react';
import { ask } from '../app/confirm';
import { listen } from '../bridge/event';
import { invoke } from '../bridge/invoke';
import { useT } from '../i18n/useT';
import { appStore } from '../store';
import { Loaded, errorText, useLoader } from './useLoader';
import './messages';

export type Engine = 'whisper' | 'llm' | 'tts' | 'embed';
export interface ModelEntry {
  id: string;
  display_name: string;
  description?: string;
  size_mb: number;
  min_ram_gb?: number;
  recommended?: boolean;
  downloaded?: boolean;
  active?: boolean;
  path?: string | null;
}
export interface EngineEntry {
  engine: Engine;
  has_binary: boolean;
  models: ModelEntry[];
}
interface Progress {
  id: string;
  percent: number;
}

// "{mb} MB" below 1,000 MB, else GB (MB / 1024) with one decimal.
export function formatModelSize(mb: number): string {
  return mb >= 1000 ? `${(mb / 1024).toFixed(1)} GB` : `${Math.round(mb)} MB`;
}

// A display name such as "Whisper small (en) (q5_1)" splits into the name and its language;
// a quantisation suffix is dropped.
export function modelNameParts(display: string): { name: string; language: string | null } {
  let name = display.replace(/\s*\(q\d[^)]*\)\s*$/i, '').trim();
  let language: string | null = null;
  const m = /\s*\((en|multilingual)\)\s*$/i.exec(name);
  if (m) {
    language = m[1].toLowerCase() === 'en' ? 'English' : 'Any language';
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

function ModelRow({ engine, model, progress, reload }: { engine: Engine; model: ModelEntry; progress: number | null; reload(): void }) {
  const tr = useT();
  const [error, setError] = useState('');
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
  const download = () => run(() => invoke('download_model', { id: model.id }));
  const stop = () => void invoke('cancel_model_download', { id: model.id }).catch(() => undefined);
  const remove = async () => {
    const answer = await ask({
      title: tr('settings_model_delete_confirm', { name }),
      body: tr('settings_model_delete_body'),
      details: [formatModelSize(model.size_mb)],
      choices: [{ id: 'delete', label: tr('settings_model_delete'), destructive: true }],
    });
    if (answer !== 'delete') return;
    // The list may have changed while the question was open: delete only what is still there.
    const now = await invoke<EngineEntry[]>('model_setup_status', {}).catch(() => null);
    const still = now?.find((e) => e.engine === engine)?.models.find((m) => m.id === model.id)?.downloaded;
    if (!still) return reload();
    await run(() => invoke('delete_model', { id: model.id }));
  };
  const use = () =>
    run(async () => {
      if (engine === 'llm') await appStore.getState().setActiveProvider('local', model.path ?? null);
      else if (engine === 'whisper') await invoke('set_active_whisper_model', { id: model.id });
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
    state = <span>{tr('settings_model_in_use')}</span>;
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
          {language && <span className="muted"> · {language}</span>}
          {model.recommended && <span className="chip"> {tr('settings_model_status_recommended')}</span>}
        </span>
        <span className="muted">{formatModelSize(model.size_mb)}</span>
      </div>
      {model.description && <p className="muted">{model.description}</p>}
      {model.min_ram_gb ? <p className="muted">{tr('settings_model_ram', { gb: model.min_ram_gb })}</p> : null}
      {state}
      {error && <p className="error">{error}</p>}
    </div>
  );
}

export function ModelManager({ engines }: { engines?: Engine[] }) {
  const tr = useT();
  const loader = useCallback(async () => {
    const all = await invoke<EngineEntry[]>('model_setup_status', {});
    const list = Array.isArray(all) ? all : [];
    return engines ? list.filter((e) => engines.includes(e.engine)) : list;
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
      {(list) => (
        <div className="settings-stack" data-testid="model-manager">
          {list.map((e) => (
            <div key={e.engine} className="settings-field" data-testid={`model-engine-${e.engine}`}>
              <strong>{tr(ENGINE_TITLES[e.engine] ?? e.engine)}</strong>
              {!e.has_binary && <p className="error">{tr('settings_engine_missing')}</p>}
              {e.models.map((m) => (
                <ModelRow key={m.id} engine={e.engine} model={m} progress={progress[m.id] ?? null} reload={reloadAndClear} />
              ))}
            </div>
          ))}
        </div>
      )}
    </Loaded>
  );
}
