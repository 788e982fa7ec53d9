// The whisper model dialog: lists the models, preselects one, downloads the chosen one with its
// progress and reports ready once a downloaded model is taken.
import { useEffect, useState } from 'react';
import { useShellEvent } from '../../../bridge/useShellEvent';
import { Modal } from '../../../shared/Modal';
import { useT } from '../../../i18n/useT';
import { MODEL_LABEL_KEYS, dialogModels, preselectModel, readWhisperModels, type WhisperModel } from './rules';
import { api } from '../../../api';
import './messages';

interface Props {
  multilingual: boolean;
  onReady(): void;
  onCancel(): void;
}

export function WhisperModelDialog({ multilingual, onReady, onCancel }: Props) {
  const tt = useT();
  const [models, setModels] = useState<WhisperModel[] | null>(null);
  const [chosen, setChosen] = useState<string>('');
  const [percent, setPercent] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);

  const load = async (keepChoice: string | null) => {
    try {
      const shown = dialogModels(readWhisperModels(await api.speech.checkWhisperSetup()), multilingual);
      setModels(shown);
      setChosen(keepChoice && shown.some((m) => m.id === keepChoice) ? keepChoice : preselectModel(shown, multilingual));
      return shown;
    } catch (e) {
      setModels([]);
      setError(tt('whisper_failed', { error: String(e) }));
      return [];
    }
  };

  useEffect(() => {
    void load(null);
    // The list is read once when the dialog opens; downloads read it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [multilingual]);

  useShellEvent<{ percent?: number }>(percent != null, 'whisper-model-download', (e) => {
    const p = Number(e.payload?.percent);
    if (Number.isFinite(p)) setPercent((old) => Math.max(old ?? 0, Math.min(100, Math.round(p))));
  });

  const model = models?.find((m) => m.id === chosen) ?? null;

  const download = async () => {
    if (!model) return;
    setError(null);
    setPercent(0);
    try {
      await api.speech.downloadWhisperModel({ modelId: model.id });
      const after = await load(model.id);
      setPercent(null);
      if (after.find((m) => m.id === model.id)?.downloaded) await use(model.id);
    } catch (e) {
      setPercent(null);
      setError(tt('whisper_failed', { error: String(e) }));
    }
  };

  const use = async (id: string) => {
    try {
      await api.speech.setActiveWhisperModel({ id });
      onReady();
    } catch (e) {
      setError(tt('whisper_failed', { error: String(e) }));
    }
  };

  return (
    <Modal label={tt('whisper_title')} onClose={onCancel} testId="whisper-dialog" className="whisper-dialog">
      <h3>{tt('whisper_title')}</h3>
      {multilingual && <p data-testid="whisper-multilingual">{tt('whisper_multilingual')}</p>}
      {models == null && <p className="muted">{tt('whisper_loading')}</p>}
      <div role="radiogroup" aria-label={tt('whisper_title')}>
        {(models ?? []).map((m) => (
          <label key={m.id} style={{ display: 'block' }} data-testid={`whisper-model-${m.id}`}>
            <input type="radio" name="whisper-model" value={m.id} checked={chosen === m.id} disabled={percent != null} onChange={() => setChosen(m.id)} />{' '}
            {MODEL_LABEL_KEYS[m.id] ? tt(MODEL_LABEL_KEYS[m.id]) : m.id} <span className="muted">({m.size_mb} MB{m.downloaded ? ` · ${tt('whisper_downloaded')}` : ''})</span>
          </label>
        ))}
      </div>
      {percent != null && <p data-testid="whisper-progress">{tt('whisper_downloading', { percent })}</p>}
      {error && (
        <p className="error" role="alert" data-testid="whisper-error">
          {error}
        </p>
      )}
      <div style={{ display: 'flex', gap: '0.5em', marginTop: '0.5em' }}>
        {model && !model.downloaded && (
          <button type="button" data-testid="whisper-download" disabled={percent != null} onClick={() => void download()}>
            {tt('whisper_download', { size: model.size_mb })}
          </button>
        )}
        <button type="button" data-testid="whisper-use" disabled={!model?.downloaded || percent != null} onClick={() => model && void use(model.id)}>
          {tt('whisper_use')}
        </button>
        <button type="button" data-testid="whisper-cancel" onClick={onCancel}>
          {tt('gen_cancel')}
        </button>
      </div>
    </Modal>
  );
}
