// Labels of one item or of a selection: choose a label to toggle it, or type a new name to
// create and add it.
import { useState } from 'react';
import { Modal } from '../../../shared/Modal';
import { useT } from '../../../i18n/useT';
import { labelToggle, type LibraryItem, type LibraryLabel } from '../rules';

interface Props {
  items: LibraryItem[];
  labels: LibraryLabel[];
  onToggle: (label: LibraryLabel, mode: 'add' | 'remove') => Promise<void>;
  onCreate: (name: string) => Promise<void>;
  onClose: () => void;
}

export function LabelEditor({ items, labels, onToggle, onCreate, onClose }: Props) {
  const tr = useT();
  const [query, setQuery] = useState('');
  const [busy, setBusy] = useState(false);
  const name = query.trim();
  const lower = name.toLowerCase();
  const shown = labels.filter((l) => !lower || l.name.toLowerCase().includes(lower));
  const exists = labels.some((l) => l.name.toLowerCase() === lower);
  const title = items.length === 1 ? tr('lib_labels_for', { title: items[0].title }) : tr('lib_labels_for_many', { n: items.length }, items.length);

  const run = async (f: () => Promise<void>) => {
    setBusy(true);
    try {
      await f();
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal label={title} onClose={onClose} className="label-editor" testId="label-editor">
      <h2>{title}</h2>
      <input
        type="text"
        value={query}
        placeholder={tr('lib_find_or_create_label')}
        aria-label={tr('lib_find_or_create_label')}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && name && !exists && !busy) {
            e.preventDefault();
            void run(() => onCreate(name)).then(() => setQuery(''));
          }
        }}
        data-testid="label-editor-input"
      />
      <ul className="label-choices">
        {shown.map((l) => {
          const all = labelToggle(items, l.id) === 'remove';
          const some = !all && items.some((v) => v.labels?.some((x) => x.id === l.id));
          return (
            <li key={l.id}>
              <button
                type="button"
                className={`label-choice${all ? ' on' : some ? ' some' : ''}`}
                aria-pressed={all ? true : some ? 'mixed' : false}
                disabled={busy}
                onClick={() => void run(() => onToggle(l, all ? 'remove' : 'add'))}
                data-testid={`label-choice-${l.name}`}
              >
                <span className="label-dot" style={{ background: l.color ?? 'var(--muted)' }} />
                {l.name}
                <span className="label-check" aria-hidden="true">
                  {all ? '✓' : some ? '–' : ''}
                </span>
              </button>
            </li>
          );
        })}
        {name && !exists && (
          <li>
            <button
              type="button"
              className="label-choice create"
              disabled={busy}
              onClick={() => void run(() => onCreate(name)).then(() => setQuery(''))}
              data-testid="label-create"
            >
              {tr('lib_create_label', { name })}
            </button>
          </li>
        )}
      </ul>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {tr('lib_done')}
        </button>
      </div>
    </Modal>
  );
}
