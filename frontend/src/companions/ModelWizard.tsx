// The first-run set-up of the on-device models: at the frame's mount, unless it was finished
// before, it reads the catalogue, the machine and the study language, and offers the models that
// suit them while nothing for transcription or chat is on this device yet. "Choose manually"
// shows the settings' model manager for the same engines.
import { useEffect, useRef, useState } from 'react';
import { Modal } from '../shared/Modal';
import { listen } from '../bridge/event';
import { useT } from '../i18n/useT';
import { ModelManager, type Engine, type ModelEntry } from '../settings/ModelManager';
import { errorText } from '../settings/useLoader';
import { browserStorage } from '../store/storage';
import { settleModelSetup } from './firstRun';
import { WIZARD_DONE_KEY, downloadFailure, machineLine, recommend, wizardNeeded, type Recommendation, type SystemInfo } from './wizard';
import { api } from '../api';
import './wizardMessages';

const WIZARD_ENGINES: Engine[] = ['whisper', 'llm', 'tts'];

interface Shown {
  machine: string;
  rec: Recommendation;
}

interface Running {
  model: ModelEntry;
  percent: number;
}

export function ModelWizard() {
  const tr = useT();
  const [shown, setShown] = useState<Shown | null>(null);
  const [manual, setManual] = useState(false);
  const [running, setRunning] = useState<Running | null>(null);
  const [error, setError] = useState('');
  const [online, setOnline] = useState(() => typeof navigator === 'undefined' || navigator.onLine !== false);
  const live = useRef(true);
  const started = useRef(false);

  useEffect(() => {
    live.current = true;
    if (browserStorage().getItem(WIZARD_DONE_KEY) !== null) {
      settleModelSetup();
      return;
    }
    Promise.all([
      api.llm.modelSetupStatus(),
      // Without the machine's details the wizard recommends from defaults.
      api.llm.detectSystem().catch(() => ({}) as SystemInfo),
      // An unread target language leaves the wizard's own default.
      api.settings.settingGet({ key: 'target_language' }).catch(() => null),
    ])
      .then(([engines, system, lang]) => {
        const list = Array.isArray(engines) ? engines : [];
        if (!live.current) return;
        if (!wizardNeeded(list)) {
          settleModelSetup();
          return;
        }
        setShown({ machine: machineLine(system ?? {}), rec: recommend(list, Number(system?.ram_gb ?? 0), lang || 'en') });
      })
      // Without the catalogue there is nothing to offer; the model manager stays in Settings.
      .catch(() => settleModelSetup());
    const on = () => setOnline(true);
    const off = () => setOnline(false);
    window.addEventListener('online', on);
    window.addEventListener('offline', off);
    return () => {
      live.current = false;
      window.removeEventListener('online', on);
      window.removeEventListener('offline', off);
    };
  }, []);

  if (!shown) return null;

  const finish = () => {
    browserStorage().setItem(WIZARD_DONE_KEY, '1');
    setShown(null);
    settleModelSetup();
  };

  const getRecommended = async () => {
    if (started.current) return;
    started.current = true;
    setError('');
    let stop: (() => void) | null = null;
    let current = '';
    try {
      stop = await listen<{ id?: string; percent?: number }>('model-download', (e) => {
        const p = e.payload;
        if (!p || p.id !== current) return;
        setRunning((r) => (r ? { ...r, percent: Math.floor(Number(p.percent) || 0) } : r));
      // Progress is optional: the download's own answer tells how it ended.
      }).catch(() => null);
      for (const model of shown.rec.models) {
        if (model.downloaded) continue;
        current = model.id;
        setRunning({ model, percent: 0 });
        await api.llm.downloadModel({ id: model.id });
      }
      if (live.current) finish();
    } catch (e) {
      const text = errorText(e);
      // A stopped download is the learner's own doing: nothing to report.
      if (live.current && !text.includes('cancelled')) setError(downloadFailure(tr('wizard_failed'), text, tr('wizard_failed_network')));
    } finally {
      stop?.();
      started.current = false;
      if (live.current) setRunning(null);
    }
  };

  const { rec } = shown;
  const llmName = rec.llm?.display_name ?? '';
  const reason =
    rec.tier === 'low'
      ? tr('wizard_reason_low')
      : !rec.llm
        ? tr('wizard_reason_no_engine')
        : tr(rec.tier === 'mid' ? 'wizard_reason_mid' : 'wizard_reason_high', { model: llmName });
  const busy = running !== null;
  const closeUnlessBusy = () => {
    if (!busy) finish();
  };

  return (
    <Modal label={tr('wizard_title')} onClose={closeUnlessBusy} onEscape={closeUnlessBusy} className="model-wizard" testId="model-wizard">
      <h2>{tr('wizard_title')}</h2>
      <p className="muted">{tr('wizard_subtitle')}</p>
      {manual ? (
        <>
          <div className="model-wizard-manager">
            <ModelManager engines={WIZARD_ENGINES} setup />
          </div>
          <div className="dialog-actions">
            <button type="button" onClick={() => setManual(false)} data-testid="wizard-back">
              {tr('wizard_back')}
            </button>
          </div>
        </>
      ) : (
        <>
          {shown.machine && <p data-testid="wizard-machine">{shown.machine}</p>}
          <p data-testid="wizard-reason">{reason}</p>
          {rec.models.length > 0 && (
            <p data-testid="wizard-will-download">
              {tr('wizard_will_download')}: {rec.models.map((m) => m.display_name).join(', ')}
            </p>
          )}
          {!online && (
            <p className="error" data-testid="wizard-offline">
              {tr('wizard_offline')}
            </p>
          )}
          {running && (
            <p role="status" data-testid="wizard-progress">
              {tr('wizard_downloading', { model: running.model.display_name, percent: running.percent })}
            </p>
          )}
          {error && (
            <p className="error" role="alert" data-testid="wizard-error">
              {error}
            </p>
          )}
          <div className="dialog-actions">
            <button type="button" className="primary" disabled={busy || rec.models.length === 0} onClick={() => void getRecommended()} data-testid="wizard-recommended">
              {tr('wizard_get_recommended')}
            </button>
            <button type="button" disabled={busy} onClick={() => setManual(true)} data-testid="wizard-manual">
              {tr('wizard_choose_manually')}
            </button>
            <button type="button" disabled={busy} onClick={finish} data-testid="wizard-later">
              {tr('wizard_later')}
            </button>
          </div>
        </>
      )}
    </Modal>
  );
}
