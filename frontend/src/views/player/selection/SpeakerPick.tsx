// The speaker whose answers an analysis of the selection looks at.
import { useState } from 'react';
import { Modal } from '../../../shared/Modal';
import { useT } from '../../../i18n/useT';
import type { SpeakerChoice } from './rules';
import './messages';

export function SpeakerPick({
  title,
  speakers,
  busy,
  status,
  onStart,
  onClose,
  testId,
}: {
  title: string;
  speakers: readonly SpeakerChoice[];
  busy?: boolean;
  status?: string | null;
  onStart(s: SpeakerChoice): void;
  onClose(): void;
  testId: string;
}) {
  const tt = useT();
  const [chosen, setChosen] = useState(speakers[0]?.id ?? '');
  const pick = speakers.find((s) => s.id === chosen);
  return (
    <Modal label={title} onClose={busy ? () => undefined : onClose} closeOnBackdrop={!busy} testId={testId}>
      <h3>{title}</h3>
      {speakers.length === 0 ? (
        <p className="muted">{tt('sel_no_speakers')}</p>
      ) : (
        <label>
          {tt('sel_speaker')}{' '}
          <select data-testid={`${testId}-speaker`} data-autofocus value={chosen} disabled={busy} onChange={(e) => setChosen(e.target.value)}>
            {speakers.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {status && (
        <p role="status" data-testid={`${testId}-status`}>
          {status}
        </p>
      )}
      <div style={{ display: 'flex', gap: '0.4em', justifyContent: 'flex-end' }}>
        <button type="button" data-testid={`${testId}-start`} disabled={busy || !pick} onClick={() => pick && onStart(pick)}>
          {tt('sel_speaker_start')}
        </button>
        <button type="button" disabled={busy} onClick={onClose}>
          {tt('sel_close')}
        </button>
      </div>
    </Modal>
  );
}
