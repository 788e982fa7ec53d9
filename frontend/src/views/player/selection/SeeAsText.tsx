// "See as text": the selected lines as plain text, one paragraph per turn, with or without the
// speakers' names.
import { useState } from 'react';
import { Modal } from '../../../shared/Modal';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { plainText } from './rules';
import './messages';

export function SeeAsText({ cues, onClose }: { cues: readonly Cue[]; onClose(): void }) {
  const tt = useT();
  const entities = useApp((s) => s.entities);
  const [labels, setLabels] = useState(true);
  const { text, turns, words } = plainText(cues, entities, labels);
  const copy = () =>
    navigator.clipboard.writeText(text).then(
      () => appStore.getState().notify(tt('sel_text_copied'), 'success'),
      (e) => appStore.getState().notify(tt('sel_text_copy_failed', { error: String(e) }), 'error'),
    );
  return (
    <Modal label={tt('sel_text_open')} onClose={onClose} testId="see-as-text">
      <h3>{tt('sel_text_open')}</h3>
      <label>
        <input type="checkbox" data-testid="see-as-text-labels" checked={labels} onChange={(e) => setLabels(e.target.checked)} /> {tt('sel_text_labels')}
      </label>
      <p className="muted" data-testid="see-as-text-counts">
        {tt('sel_text_turns', { n: turns }, turns)} · {tt('sel_text_words', { n: words }, words)}
      </p>
      <textarea readOnly data-testid="see-as-text-body" value={text} rows={12} style={{ width: '100%', minWidth: '28em' }} />
      <div style={{ display: 'flex', gap: '0.4em', justifyContent: 'flex-end' }}>
        <button type="button" data-testid="see-as-text-copy" onClick={() => void copy()}>
          {tt('sel_text_copy')}
        </button>
        <button type="button" onClick={onClose}>
          {tt('sel_close')}
        </button>
      </div>
    </Modal>
  );
}
