// "Reassign speaker": every line of one speaker of the media goes to another (or a new one); the
// moved lines can be given back, and a speaker left without lines can be removed.
import { useState } from 'react';
import { Modal } from '../../../shared/Modal';
import { api } from '../../../api';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { speakerOf } from '../../feedback';
import { reloadSpeakersAndCues as reload } from '../entities';
import { speakerName } from './rules';
import './messages';

const NEW = '__new__';

export function Reassign({ selected, onClose }: { selected: readonly Cue[]; onClose(): void }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const entities = useApp((s) => s.entities);
  const cues = useApp((s) => s.subtitles);
  const ids = entities.map((e) => String(e.id));
  const firstSelected = selected.map(speakerOf).find((s): s is string => s != null && ids.includes(s));
  const [from, setFrom] = useState(firstSelected ?? ids[0] ?? '');
  const [to, setTo] = useState(ids.find((i) => i !== (firstSelected ?? ids[0])) ?? NEW);
  const [newName, setNewName] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<{ count: number; source: string; moved: number[] } | null>(null);

  if (videoId == null) return null;

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(tt('sel_reassign_failed', { error: String(e) }));
    }
    setBusy(false);
  };

  const reassign = () =>
    run(async () => {
      let target = to;
      if (to === NEW) {
        const name = newName.trim();
        if (!name) return;
        const sp = await api.speakers.createSpeaker({ input: { name, role: null, hue: null, imageBytes: null, description: null, tags: null } });
        const entity = await api.speakers.attachSpeakerToMedia({ videoId, speakerId: sp.id });
        target = String(entity.id);
      }
      const moved = cues.filter((c) => speakerOf(c) === from).map((c) => c.id);
      const count = await api.speakers.reassignEntityCues({ videoId, sourceId: from, targetId: target });
      await reload(videoId);
      setDone({ count: Number(count) || 0, source: from, moved });
    });

  const undo = () =>
    run(async () => {
      if (!done) return;
      for (const id of done.moved) await api.speakers.setSubtitleEntity({ subtitleId: id, entityId: done.source });
      await reload(videoId);
      setDone(null);
      appStore.getState().notify(tt('sel_reassign_undone'), 'success');
    });

  const remove = () =>
    run(async () => {
      if (!done) return;
      await api.speakers.detachEntity({ videoId, entityId: done.source });
      await reload(videoId);
      onClose();
    });

  const sourceEmpty = done != null && !cues.some((c) => speakerOf(c) === done.source) && ids.includes(done.source);

  return (
    <Modal label={tt('sel_reassign_open')} onClose={busy ? () => undefined : onClose} closeOnBackdrop={!busy} testId="reassign-dialog">
      <h3>{tt('sel_reassign_open')}</h3>
      {done ? (
        <>
          <p role="status" data-testid="reassign-done">
            {tt('sel_reassign_done', { count: done.count }, done.count)}
          </p>
          <div style={{ display: 'flex', gap: '0.4em' }}>
            <button type="button" data-testid="reassign-undo" data-autofocus disabled={busy} onClick={() => void undo()}>
              {tt('sel_reassign_undo')}
            </button>
            {sourceEmpty && (
              <button type="button" className="destructive" data-testid="reassign-remove" disabled={busy} onClick={() => void remove()}>
                {tt('sel_reassign_remove', { name: speakerName(done.source, entities) })}
              </button>
            )}
          </div>
        </>
      ) : ids.length === 0 ? (
        <p className="muted">{tt('sel_reassign_none')}</p>
      ) : (
        <fieldset disabled={busy} style={{ border: 0, padding: 0, display: 'grid', gap: '0.4em' }}>
          <label>
            {tt('sel_reassign_from')}{' '}
            <select data-testid="reassign-from" data-autofocus value={from} onChange={(e) => {
                const v = e.target.value;
                setFrom(v);
                if (to === v) setTo(ids.find((i) => i !== v) ?? NEW);
              }}
            >
              {ids.map((id) => (
                <option key={id} value={id}>
                  {speakerName(id, entities)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {tt('sel_reassign_to')}{' '}
            <select data-testid="reassign-to" value={to} onChange={(e) => setTo(e.target.value)}>
              {ids
                .filter((id) => id !== from)
                .map((id) => (
                  <option key={id} value={id}>
                    {speakerName(id, entities)}
                  </option>
                ))}
              <option value={NEW}>{tt('sel_reassign_new')}</option>
            </select>
          </label>
          {to === NEW && (
            <label>
              {tt('sel_reassign_new_name')} <input data-testid="reassign-new-name" value={newName} onChange={(e) => setNewName(e.target.value)} />
            </label>
          )}
          <button type="button" data-testid="reassign-go" disabled={busy || !from || to === from || (to === NEW && !newName.trim())} onClick={() => void reassign()}>
            {tt('sel_reassign_go')}
          </button>
        </fieldset>
      )}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <div style={{ display: 'flex', justifyContent: 'flex-end' }}>
        <button type="button" disabled={busy} onClick={onClose}>
          {tt('sel_close')}
        </button>
      </div>
    </Modal>
  );
}
