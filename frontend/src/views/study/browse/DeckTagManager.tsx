// "Decks" and tags of the word cards: a new deck, renaming, deleting after a confirmation; tags
// renamed or removed from every card.
import { useState } from 'react';
import { confirmAction } from '../../../shared/confirm';
import { useT } from '../../../i18n/useT';
import type { DeckInfo } from '../cardLists';
import { api } from '../../../api';
import '../cardMessages';

interface Props {
  decks: DeckInfo[];
  tags: string[];
  // The tags that sentence cards carry: renaming or removing them reaches those cards too.
  sentenceTags?: Set<string>;
  onChanged: () => void;
}

type Editing = { kind: 'deck'; id: string; name: string } | { kind: 'tag'; old: string; name: string } | { kind: 'new'; name: string } | null;

export function DeckTagManager({ decks, tags, sentenceTags, onChanged }: Props) {
  const tr = useT();
  const [editing, setEditing] = useState<Editing>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
      setEditing(null);
    } catch (e) {
      setError(String(e));
    } finally {
      setBusy(false);
      onChanged();
    }
  };

  const saveEdit = () => {
    if (!editing) return;
    const name = editing.name.trim();
    if (!name) {
      setError(tr('vc_deck_name_missing'));
      return;
    }
    if (editing.kind === 'new') void run(() => api.vocabulary.vocabDeckCreate({ name }));
    else if (editing.kind === 'deck') void run(() => api.vocabulary.vocabDeckRename({ id: editing.id, name }));
    else if (name !== editing.old) {
      const old = editing.old;
      void run(async () => {
        await api.vocabulary.vocabTagRename({ old, new: name });
        if (sentenceTags?.has(old)) await api.study.sentenceTagRename({ old, new: name });
      });
    }
    else setEditing(null);
  };

  const removeDeck = async (d: DeckInfo) => {
    if (!(await confirmAction({ title: tr('vc_deck_delete_q', { name: d.name }), body: tr('vc_deck_delete_body', { n: d.total }, d.total), confirmLabel: tr('vc_deck_delete') }))) return;
    await run(() => api.vocabulary.vocabDeckDelete({ id: d.id }));
  };
  const removeTag = async (tag: string) => {
    if (!(await confirmAction({ title: tr('vc_tag_delete_q', { tag }), confirmLabel: tr('vc_tag_delete') }))) return;
    await run(async () => {
      await api.vocabulary.vocabTagDelete({ tag });
      if (sentenceTags?.has(tag)) await api.study.sentenceTagDelete({ tag });
    });
  };

  const nameInput = (testId: string) =>
    editing && (
      <form
        className="vstudy-row"
        onSubmit={(e) => {
          e.preventDefault();
          saveEdit();
        }}
      >
        <input data-testid={testId} aria-label={tr('vc_deck_name')} value={editing.name} autoFocus onChange={(e) => setEditing({ ...editing, name: e.target.value })} />
        <button type="submit" className="primary" disabled={busy} data-testid={`${testId}-save`}>
          {editing.kind === 'new' ? tr('vc_deck_create') : tr('vc_save')}
        </button>
        <button type="button" onClick={() => setEditing(null)}>
          {tr('vc_cancel')}
        </button>
      </form>
    );

  return (
    <div className="vc-manage" data-testid="deck-tag-manager">
      <section>
        <h3>{tr('vc_decks')}</h3>
        {!decks.length && <p className="vstudy-muted">{tr('vc_deck_none')}</p>}
        <ul>
          {decks.map((d) => (
            <li key={d.id} className="vstudy-row" data-testid={`deck-${d.name}`}>
              {editing?.kind === 'deck' && editing.id === d.id ? (
                nameInput('deck-name')
              ) : (
                <>
                  <strong>{d.name}</strong>
                  <span className="vstudy-muted">{tr('vc_deck_cards', { n: d.total, due: d.due }, d.total)}</span>
                  <button type="button" data-testid={`deck-rename-${d.name}`} onClick={() => setEditing({ kind: 'deck', id: d.id, name: d.name })}>
                    {tr('vc_deck_rename')}
                  </button>
                  <button type="button" className="destructive" data-testid={`deck-delete-${d.name}`} disabled={busy} onClick={() => void removeDeck(d)}>
                    {tr('vc_deck_delete')}
                  </button>
                </>
              )}
            </li>
          ))}
        </ul>
        {editing?.kind === 'new' ? (
          nameInput('deck-new-name')
        ) : (
          <button type="button" data-testid="deck-new" onClick={() => setEditing({ kind: 'new', name: '' })}>
            {tr('vc_deck_new')}
          </button>
        )}
      </section>
      <section>
        <h3>{tr('vc_tags')}</h3>
        {!tags.length && <p className="vstudy-muted">{tr('vc_tag_none')}</p>}
        <ul>
          {tags.map((tag) => (
            <li key={tag} className="vstudy-row" data-testid={`tag-${tag}`}>
              {editing?.kind === 'tag' && editing.old === tag ? (
                nameInput('tag-name')
              ) : (
                <>
                  <span>{tag}</span>
                  <button type="button" data-testid={`tag-rename-${tag}`} onClick={() => setEditing({ kind: 'tag', old: tag, name: tag })}>
                    {tr('vc_tag_rename')}
                  </button>
                  <button type="button" className="destructive" data-testid={`tag-delete-${tag}`} disabled={busy} onClick={() => void removeTag(tag)}>
                    {tr('vc_tag_delete')}
                  </button>
                </>
              )}
            </li>
          ))}
        </ul>
      </section>
      {error && (
        <p className="vstudy-error" role="alert" data-testid="manage-error">
          {error}
        </p>
      )}
    </div>
  );
}
