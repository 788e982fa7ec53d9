// The clip dialog: a stretch of the media written as an MP4 (video) or MP3 (audio) file.
import { useState } from 'react';
import { saveDialog } from '../../../bridge/shell';
import { useT } from '../../../i18n/useT';
import { Modal } from '../../../shared/Modal';
import { appStore } from '../../../store';
import { playheadOf } from '../../../store/playhead';
import { checkClip, clipFileName, clipKind, formatClipTime, parseTimeEntry } from './rules';
import { api } from '../../../api';
import './messages';

export function ClipDialog({ onClose }: { onClose: () => void }) {
  const tt = useT();
  const startMs0 = Math.round(playheadOf(appStore.getState().videoEl, appStore.getState().currentTime) * 1000);
  const [start, setStart] = useState(formatClipTime(startMs0));
  const [end, setEnd] = useState(formatClipTime(startMs0 + 5000));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    const s = parseTimeEntry(start);
    const e = parseTimeEntry(end);
    if (s == null || e == null) {
      setError(tt('clip_err_format'));
      return;
    }
    const check = checkClip(s, e);
    if (!check.ok) {
      setError(check.key === 'clip_err_long' ? tt(check.key, { dur: check.dur }) : tt(check.key));
      return;
    }
    const videoPath = appStore.getState().videoPath;
    if (!videoPath) return;
    const kind = clipKind(videoPath);
    setError(null);
    setBusy(true);
    try {
      const outPath = await saveDialog({
        title: tt('clip_title'),
        defaultPath: clipFileName(s, kind.ext),
        filters: [{ name: kind.ext.toUpperCase(), extensions: [kind.ext] }],
      });
      if (!outPath) return;
      await api.media.exportMediaClip({ videoPath, startMs: s, endMs: e, outPath, asVideo: kind.asVideo });
      appStore.getState().notify(tt('clip_saved', { dur: formatClipTime(e - s), ext: kind.ext }), 'success');
      onClose();
    } catch (err) {
      setError(tt('clip_failed', { err: String(err) }));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal label={tt('clip_title')} onClose={onClose} testId="clip-dialog" className="clip-dialog">
      <h2>{tt('clip_title')}</h2>
      <label>
        {tt('clip_start')}
        <input data-testid="clip-start" value={start} onChange={(ev) => setStart(ev.target.value)} />
      </label>
      <label>
        {tt('clip_end')}
        <input data-testid="clip-end" value={end} onChange={(ev) => setEnd(ev.target.value)} />
      </label>
      {error && (
        <p className="error" role="alert" data-testid="clip-error">
          {error}
        </p>
      )}
      <button type="button" onClick={onClose}>
        {tt('cancel')}
      </button>
      <button type="button" data-testid="clip-export" disabled={busy} onClick={() => void submit()}>
        {tt('clip_export')}
      </button>
    </Modal>
  );
}
