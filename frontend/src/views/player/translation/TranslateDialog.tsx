// "Translate with AI": the target language, fill-missing or re-translate-all with their request
// counts, attaching the result, and the run's progress with Stop. One translation runs at a time.
import { useEffect, useMemo, useState } from 'react';
import { invoke } from '../../../bridge/invoke';
import { Modal } from '../../../shared/Modal';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { secondTrackOf, type SubtitleTrack } from '../../../shared/subtitleTracks';
import { tr } from '../playback';
import { cuesToTranslate, translationBatches, type TranslateMode } from './rules';
import { runTranslate } from './translate';
import { api } from '../../../api';
import type { ContentLanguage as Lang } from '../../../api/settings';
import './messages';
import { browserStorage } from '../../../store/storage';

const ATTACH_KEY = 'translate-attach-to-media';

export function TranslateDialog({ cues, onClose }: { cues: readonly Cue[]; onClose(): void }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const running = useApp((s) => s.secondaryTranslating);
  const progress = useApp((s) => s.secondaryTranslateProgress);
  const [langs, setLangs] = useState<Lang[]>([]);
  const [lang, setLang] = useState('');
  const [second, setSecond] = useState<SubtitleTrack | null>(null);
  const [mode, setMode] = useState<'fill' | 'all'>('all');
  const [attach, setAttach] = useState(() => browserStorage().getItem(ATTACH_KEY) !== 'false');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (videoId == null) return;
    api.settings.contentLangs().then(
      (l) => {
        const list = Array.isArray(l) ? l : [];
        setLangs(list);
        setLang((old) => old || list.find((x) => x.code !== 'en')?.code || list[0]?.code || '');
      },
      () => undefined,
    );
    api.tracks.listSubtitleTracks({ videoId }).then(
      (t) => setSecond(secondTrackOf(Array.isArray(t) ? t : [])),
      () => setSecond(null),
    );
  }, [videoId]);

  const fillAvailable = !!second && second.lang === lang;
  useEffect(() => setMode(fillAvailable ? 'fill' : 'all'), [fillAvailable]);

  const counts = useMemo(() => {
    const of = (m: TranslateMode) => {
      const list = cuesToTranslate(m, cues);
      return { n: list.length, batches: translationBatches(list).length };
    };
    return { fill: of({ kind: 'fill', trackId: 0 }), all: of({ kind: 'all', attach: true }) };
  }, [cues]);

  const start = async () => {
    if (videoId == null || !lang) return;
    const st = appStore.getState();
    if (st.secondaryTranslating) {
      setError(tt('tr_busy'));
      return;
    }
    const chosen: TranslateMode = mode === 'fill' && second ? { kind: 'fill', trackId: second.id } : { kind: 'all', attach };
    const count = mode === 'fill' ? counts.fill.n : counts.all.n;
    if (count === 0) {
      setError(tt('tr_nothing'));
      return;
    }
    setError(null);
    st.startSecondaryTranslateRun(videoId, count);
    const r = await runTranslate(
      {
        invoke,
        currentVideoId: () => appStore.getState().videoId,
        cancelled: () => appStore.getState().secondaryTranslateCancelRequested,
        progress: (done, total) => appStore.getState().setSecondaryTranslateProgress({ done, total }),
      },
      tr,
      {
        videoId,
        language: lang,
        languageName: langs.find((l) => l.code === lang)?.labelEn ?? lang,
        mode: chosen,
        cues: [...cues],
        entities: appStore.getState().entities,
      },
    ).catch((e) => ({ kind: 'failed' as const, error: tr('tr_failed', { error: String(e) }) }));
    const now = appStore.getState();
    now.finishSecondaryTranslateRun();
    if (r.kind === 'no-model') {
      now.notify(tt('tr_no_model'), 'error');
      return setError(tt('tr_no_model'));
    }
    if (r.kind === 'second-changed') return setError(tt('tr_second_changed'));
    if (r.kind === 'failed') {
      now.notify(r.error, 'error');
      return setError(r.error);
    }
    if (now.videoId === videoId) {
      // The cues shown stay until the next load of the video.
      const fresh = await api.subtitles.getSubtitles({ videoId }).catch(() => null);
      if (Array.isArray(fresh) && appStore.getState().videoId === videoId) appStore.getState().setSubtitles(fresh);
    }
    // A run that translated nothing is a failure, whatever the model replied.
    appStore.getState().notify(r.message, r.failed ? 'error' : 'success');
    onClose();
  };

  return (
    <Modal label={tt('tr_title')} onClose={running ? () => undefined : onClose} closeOnBackdrop={!running} testId="tr-dialog" className="tr-dialog">
      <h3>{tt('tr_title')}</h3>
      <fieldset disabled={running} style={{ border: 0, padding: 0 }}>
        <label style={{ display: 'block' }}>
          {tt('tr_language')}{' '}
          <select data-testid="tr-language" value={lang} onChange={(e) => setLang(e.target.value)}>
            {langs.map((l) => (
              <option key={l.code} value={l.code}>
                {l.labelEn}
              </option>
            ))}
          </select>
        </label>
        {fillAvailable && (
          <label style={{ display: 'block' }}>
            <input type="radio" name="tr-mode" data-testid="tr-mode-fill" checked={mode === 'fill'} onChange={() => setMode('fill')} />{' '}
            {tt('tr_fill', { n: counts.fill.n, batches: counts.fill.batches })}
          </label>
        )}
        <label style={{ display: 'block' }}>
          <input type="radio" name="tr-mode" data-testid="tr-mode-all" checked={mode === 'all'} onChange={() => setMode('all')} />{' '}
          {tt('tr_all', { n: counts.all.n, batches: counts.all.batches })}
        </label>
        {mode === 'all' && (
          <label style={{ display: 'block' }}>
            <input
              type="checkbox"
              data-testid="tr-attach"
              checked={attach}
              onChange={(e) => {
                setAttach(e.target.checked);
                browserStorage().setItem(ATTACH_KEY, String(e.target.checked));
              }}
            />{' '}
            {tt('tr_attach')}
          </label>
        )}
      </fieldset>
      {running && progress && <p data-testid="tr-progress">{tt('tr_progress', { done: progress.done, total: progress.total })}</p>}
      {error && (
        <p className="error" role="alert" data-testid="tr-error">
          {error}
        </p>
      )}
      <div style={{ display: 'flex', gap: '0.5em' }}>
        {running ? (
          <button type="button" data-testid="tr-stop" onClick={() => appStore.getState().requestSecondaryTranslateCancel()}>
            {tt('tr_stop')}
          </button>
        ) : (
          <>
            <button type="button" data-testid="tr-start" disabled={!lang || videoId == null} onClick={() => void start()}>
              {tt('tr_start')}
            </button>
            <button type="button" data-testid="tr-close" onClick={onClose}>
              {tt('tr_close')}
            </button>
          </>
        )}
      </div>
    </Modal>
  );
}
