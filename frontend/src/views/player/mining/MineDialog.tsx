// "Add to sentence mining": the learner picks the line to practise among the selected ones and
// the card kinds; one card per kind is made from the selection.
import { useEffect, useState } from 'react';
import { Modal } from '../../../shared/Modal';
import { api } from '../../../api';
import type { MineKind } from '../../../api/study';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { byStart, KINDS_KEY, MINE_KINDS, storedKinds } from './rules';
import './messages';
import '../mediaSettings';
import { browserStorage } from '../../../store/storage';

export function MineDialog({ cues, onClose }: { cues: readonly Cue[]; onClose(): void }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const lines = byStart(cues);
  const [target, setTarget] = useState<number | null>(lines[0]?.id ?? null);
  const [dictationOffered, setDictationOffered] = useState(false);
  const [kinds, setKinds] = useState<MineKind[]>(() => storedKinds(browserStorage().getItem(KINDS_KEY), false));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (videoId == null) return;
    let live = true;
    Promise.all([api.settings.resolveStudyLang({ videoId }), api.settings.contentLangs()]).then(
      ([code, langs]) => {
        const offered = !!(Array.isArray(langs) ? langs : []).find((l) => l.code === code)?.caps?.dictation;
        if (!live) return;
        setDictationOffered(offered);
        setKinds(storedKinds(browserStorage().getItem(KINDS_KEY), offered));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [videoId]);

  const toggle = (k: MineKind, on: boolean) => {
    const next = MINE_KINDS.filter((x) => (x === k ? on : kinds.includes(x)));
    setKinds(next);
    browserStorage().setItem(KINDS_KEY, JSON.stringify(next));
  };

  const create = async () => {
    if (target == null || kinds.length === 0) return;
    setBusy(true);
    setError(null);
    try {
      await api.study.sentenceMineCreate({ subtitleIds: lines.map((c) => c.id), targetSubtitleId: target, kinds });
      appStore.getState().notify(tt('mine_done'), 'success');
      onClose();
    } catch (e) {
      setError(tt('mine_failed', { error: String(e) }));
      setBusy(false);
    }
  };

  return (
    <Modal label={tt('mine_open')} onClose={busy ? () => undefined : onClose} closeOnBackdrop={!busy} testId="mine-dialog" className="mine-dialog">
      <h3>{tt('mine_open')}</h3>
      <fieldset disabled={busy} style={{ border: 0, padding: 0, display: 'grid', gap: '0.3em' }}>
        <legend>{tt('mine_target')}</legend>
        {lines.map((c) => (
          <label key={c.id}>
            <input type="radio" name="mine-target" data-testid={`mine-target-${c.id}`} checked={target === c.id} onChange={() => setTarget(c.id)} /> {c.text}
          </label>
        ))}
        {lines.length > 1 && <p className="muted">{tt('mine_context')}</p>}
      </fieldset>
      <fieldset disabled={busy} style={{ border: 0, padding: 0, display: 'flex', gap: '1em' }}>
        <legend>{tt('mine_kinds')}</legend>
        {MINE_KINDS.filter((k) => k !== 'dictation' || dictationOffered).map((k) => (
          <label key={k}>
            <input type="checkbox" data-testid={`mine-kind-${k}`} checked={kinds.includes(k)} onChange={(e) => toggle(k, e.target.checked)} /> {tt(`mine_kind_${k}`)}
          </label>
        ))}
      </fieldset>
      {busy && <p role="status">{tt('mine_creating')}</p>}
      {error && (
        <p className="error" role="alert" data-testid="mine-error">
          {error}
        </p>
      )}
      <div style={{ display: 'flex', gap: '0.5em' }}>
        <button type="button" data-testid="mine-create" disabled={busy || target == null || kinds.length === 0} onClick={() => void create()}>
          {tt('mine_create')}
        </button>
        <button type="button" onClick={onClose} disabled={busy}>
          {tt('ms_close')}
        </button>
      </div>
    </Modal>
  );
}
