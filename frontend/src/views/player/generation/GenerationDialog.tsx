// Subtitle generation from the panel: the options dialog, the run with its stages and recognised
// lines, Stop, and the whisper model dialog when a model is missing (the run is retried with the
// same options once a model is ready).
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../../bridge/invoke';
import { useShellEvent } from '../../../bridge/useShellEvent';
import { Modal } from '../../../shared/Modal';
import { getAccessToken } from '../../../auth';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import { tr } from '../playback';
import { runGeneration, type GenerationDeps } from './generation';
import { STAGE_KEYS, cloudLanguageRefused, generationFailureText, type GenerationMethod, type GenerationOptions } from './rules';
import { WhisperModelDialog } from './WhisperModelDialog';
import { apiOf } from '../../../api';
import type { ContentLanguage as Lang } from '../../../api/settings';
import './messages';

const defaultDeps = (): GenerationDeps => ({
  invoke,
  // Signed out, the work runs with the local services only.
  accessToken: () => getAccessToken().catch(() => null),
});

export function GenerationDialog({ onClose, deps = defaultDeps() }: { onClose(): void; deps?: GenerationDeps }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const media = useApp((s) => s.selectedMedia);
  const stage = useApp((s) => s.whisperStage);
  const lines = useApp((s) => s.whisperLines);
  const [method, setMethod] = useState<GenerationMethod>('local');
  const [language, setLanguage] = useState<string>('');
  const [speakers, setSpeakers] = useState('');
  const [langs, setLangs] = useState<Lang[]>([]);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [needsModel, setNeedsModel] = useState<{ multilingual: boolean; retry: GenerationOptions } | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    apiOf(deps.invoke).settings.contentLangs().then(
      (l) => alive.current && setLangs(Array.isArray(l) ? l : []),
      () => undefined,
    );
    return () => {
      alive.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useShellEvent<{ stage?: string; options?: unknown[] }>(running, 'whisper-stage', (e) => {
    if (typeof e.payload?.stage === 'string') appStore.getState().setWhisperStage(e.payload.stage);
    appStore.getState().setWhisperOptions(e.payload?.options);
  });
  useShellEvent<{ text?: string }>(running, 'whisper-line', (e) => {
    if (typeof e.payload?.text === 'string') appStore.getState().addWhisperLine(e.payload.text);
  });

  const refused = cloudLanguageRefused(method, language || null, (code) => !!langs.find((l) => l.code === code)?.caps?.cloudTranscribe);

  const start = async (o: GenerationOptions) => {
    if (videoId == null || !media) return;
    const st = appStore.getState();
    setError(null);
    setRunning(true);
    st.startWhisperRun(o.method);
    const r = await runGeneration(deps, { ...o, videoId, videoPath: media.path });
    if (!alive.current) return;
    setRunning(false);
    const now = appStore.getState();
    if (r.kind === 'cancelled') {
      now.failWhisperRun('');
      now.dismissWhisperCard();
      return;
    }
    if (r.kind === 'needs-model') {
      now.failWhisperRun('');
      setNeedsModel({ multilingual: r.multilingual, retry: o });
      return;
    }
    if (r.kind === 'sign-in' || r.kind === 'error') {
      const message = r.kind === 'sign-in' ? tt('gen_sign_in') : generationFailureText(tt, r.message);
      now.failWhisperRun(message);
      setError(message);
      return;
    }
    now.finishWhisperRun(r.cues);
    // A run that finished after the learner opened other media reports nothing onto it.
    if (now.videoId !== videoId) return;
    now.setSubtitles(r.cues);
    if (o.method !== 'local' && now.selectedMedia) now.setSelectedMedia({ ...now.selectedMedia, whisper_model: 'cloud' });
    if (r.entitiesReloaded) {
      // The speaker list keeps what it shows until the next load.
      const list = await apiOf(deps.invoke).speakers.listEntities({ videoId }).catch(() => null);
      if (Array.isArray(list) && appStore.getState().videoId === videoId) appStore.getState().setEntities(list);
    }
    const message =
      r.reapplied && r.reapplied.saved
        ? tr('gen_done_realigned', { count: r.cues.length, matched: r.reapplied.matched, total: r.reapplied.total }, r.cues.length)
        : tr('gen_done', { count: r.cues.length }, r.cues.length);
    now.notify(message, 'success');
    onClose();
  };

  const options = (): GenerationOptions => {
    const n = Number.parseInt(speakers, 10);
    return { method, language: language || null, numSpeakers: method === 'diarized' && Number.isFinite(n) && n > 0 ? n : null };
  };

  // A generation that cannot be cancelled ends with its own answer, which the dialog shows.
  const stop = () => void apiOf(deps.invoke).subtitles.cancelGeneration().catch(() => undefined);

  if (needsModel) {
    return (
      <WhisperModelDialog
        multilingual={needsModel.multilingual}
        onCancel={() => {
          setNeedsModel(null);
          onClose();
        }}
        onReady={() => {
          const retry = needsModel.retry;
          setNeedsModel(null);
          void start(retry);
        }}
      />
    );
  }

  return (
    <Modal label={tt('gen_title')} onClose={running ? () => undefined : onClose} closeOnBackdrop={!running} testId="gen-dialog" className="gen-dialog">
      <h3>{tt('gen_title')}</h3>
      <fieldset disabled={running} style={{ border: 0, padding: 0 }}>
        {(['local', 'cloud', 'diarized'] as GenerationMethod[]).map((m) => (
          <label key={m} style={{ display: 'block' }}>
            <input type="radio" name="gen-method" data-testid={`gen-method-${m}`} checked={method === m} onChange={() => setMethod(m)} /> {tt(`gen_method_${m}`)}
          </label>
        ))}
        {method === 'diarized' && (
          <label style={{ display: 'block' }}>
            {tt('gen_num_speakers')}{' '}
            <input data-testid="gen-speakers" inputMode="numeric" value={speakers} onChange={(e) => setSpeakers(e.target.value.replace(/\D/g, ''))} size={3} />
          </label>
        )}
        <label style={{ display: 'block' }}>
          {tt('gen_language')}{' '}
          <select data-testid="gen-language" value={language} onChange={(e) => setLanguage(e.target.value)}>
            <option value="">{tt('gen_auto_detect')}</option>
            {langs.map((l) => (
              <option key={l.code} value={l.code}>
                {l.labelEn}
              </option>
            ))}
          </select>
        </label>
      </fieldset>
      {refused && <p className="error" data-testid="gen-refused">{tt('gen_cloud_lang_refused')}</p>}
      {running && (
        <div data-testid="gen-progress">
          <p data-testid="gen-stage">{stage && STAGE_KEYS[stage] ? tt(STAGE_KEYS[stage]) : ''}</p>
          <p className="muted" data-testid="gen-segments">{tt('gen_segments', { count: lines.length }, lines.length)}</p>
          <ul style={{ maxHeight: '10em', overflowY: 'auto' }}>
            {lines.slice(-50).map((l, i) => (
              <li key={i}>{l}</li>
            ))}
          </ul>
        </div>
      )}
      {error && (
        <p className="error" role="alert" data-testid="gen-error">
          {error}
        </p>
      )}
      <div style={{ display: 'flex', gap: '0.5em' }}>
        {running ? (
          <button type="button" data-testid="gen-stop" onClick={stop}>
            {tt('gen_stop')}
          </button>
        ) : (
          <>
            <button type="button" data-testid="gen-start" disabled={refused || videoId == null} onClick={() => void start(options())}>
              {tt('gen_start')}
            </button>
            <button type="button" data-testid="gen-close" onClick={onClose}>
              {tt('gen_close')}
            </button>
          </>
        )}
      </div>
    </Modal>
  );
}
