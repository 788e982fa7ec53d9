// "Possible duplicates": one group of cards for the same word at a time. The learner keeps one
// card's schedule, chooses which others join it and, where they differ, whose deck, card type,
// suspension, pronunciation, picture or clip and grammar note to keep.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Modal } from '../../../shared/Modal';
import { notify } from '../../../store';
import { useT } from '../../../i18n/useT';
import { differingFields, isGroupChanged, mergeChoices, readMergeGroups, type MergeCard, type MergeField, type MergeGroup } from './duplicates';
import { api } from '../../../api';
import { cardTypeName, readCardTypes, type CardTypeInfo } from '../cardLists';
import '../cardMessages';

type Tr = ReturnType<typeof useT>;

function fieldText(tr: Tr, c: MergeCard, f: MergeField, typeName: (id: string | null) => string): string {
  switch (f) {
    case 'deck':
      return c.deckName ?? tr('vc_dup_no_deck');
    case 'cardType':
      return typeName(c.cardTypeId);
    case 'suspended':
      return tr(c.suspended ? 'vc_dup_yes' : 'vc_dup_no');
    case 'ipa':
      return [c.ipaUs, c.ipaUk].filter(Boolean).join(' · ') || tr('vc_dup_none');
    case 'media':
      return c.mediaFile ?? tr('vc_dup_none');
    case 'grammar':
      return c.grammar ?? tr('vc_dup_none');
  }
}

export function DuplicatesDialog({ onClose, onChanged }: { onClose: () => void; onChanged: () => void }) {
  const tr = useT();
  const [groups, setGroups] = useState<MergeGroup[] | null>(null);
  const [at, setAt] = useState(0);
  const [survivor, setSurvivor] = useState('');
  const [included, setIncluded] = useState<string[]>([]);
  const [picked, setPicked] = useState<Partial<Record<MergeField, string>>>({});
  const [types, setTypes] = useState<CardTypeInfo[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const live = useRef(true);

  const load = async () => {
    try {
      const v = await api.vocabulary.vocabMergeGroups();
      if (live.current) setGroups(readMergeGroups(v));
    } catch (e) {
      if (live.current) {
        setGroups([]);
        setError(String(e));
      }
    }
  };

  useEffect(() => {
    live.current = true;
    void load();
    api.vocabulary.cardTypeList()
      .then((v) => {
        if (!live.current) return;
        setTypes(readCardTypes(v));
      })
      // Without the card types the rows show their ids.
      .catch(() => undefined);
    return () => {
      live.current = false;
    };
  }, []);

  const group = groups && groups.length ? groups[Math.min(at, groups.length - 1)] : null;
  const groupKey = group ? `${group.lang}|${group.lemma}|${group.upos}|${group.cards.map((c) => c.cardId).join(',')}` : '';

  // Each group starts with the proposed card kept and every card included.
  useEffect(() => {
    if (!group) return;
    setSurvivor(group.suggestedSurvivor);
    setIncluded(group.cards.map((c) => c.cardId));
    setPicked({});
  }, [groupKey]);

  const chosen = useMemo(() => (group ? group.cards.filter((c) => included.includes(c.cardId)) : []), [group, included]);
  const fields = useMemo(() => differingFields(chosen), [chosen]);
  const typeName = (id: string | null) => {
    const type = id ? types.find((t) => t.id === id) : undefined;
    return type ? cardTypeName(tr, type) : id || tr('vc_dup_none');
  };

  const merge = async () => {
    if (!group) return;
    const others = included.filter((id) => id !== survivor);
    if (!others.length) {
      setError(tr('vc_dup_pick_two'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await api.vocabulary.vocabMergeEntries({ survivor, others, choices: mergeChoices(survivor, included, picked) });
      if (!live.current) return;
      notify(tr('vc_dup_merged', { n: others.length + 1 }), 'success');
      onChanged();
      await load();
    } catch (e) {
      if (!live.current) return;
      const text = String(e);
      if (isGroupChanged(text)) {
        setError(tr('vc_dup_changed'));
        await load();
      } else setError(text);
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const dismiss = async () => {
    if (!group) return;
    setBusy(true);
    setError(null);
    try {
      await api.vocabulary.vocabMergeDismiss({ lang: group.lang, lemma: group.lemma, upos: group.upos, cardIds: group.cards.map((c) => c.cardId) });
      if (live.current) await load();
    } catch (e) {
      if (live.current) setError(String(e));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const n = groups?.length ?? 0;
  return (
    <Modal label={tr('vc_dup_title')} onClose={onClose} testId="duplicates-dialog" className="vc-dialog">
      <h2>{tr('vc_dup_title')}</h2>
      {groups !== null && !group && <p data-testid="duplicates-empty">{tr('vc_dup_empty')}</p>}
      {group && (
        <div className="vc-dup" aria-busy={busy} data-testid="duplicates-group">
          <p className="vstudy-row">
            <strong>{group.citation || group.lemma}</strong>
            <span className="vstudy-muted">{group.upos}</span>
            <span data-testid="duplicates-position">{tr('vc_dup_of', { i: Math.min(at, n - 1) + 1, n })}</span>
          </p>
          <table className="vstudy-table">
            <tbody>
              {group.cards.map((c) => (
                <tr key={c.cardId} data-testid={`duplicates-card-${c.targetWord}`}>
                  <td>
                    <label>
                      <input type="checkbox" data-testid={`duplicates-include-${c.targetWord}`} checked={included.includes(c.cardId)} disabled={c.cardId === survivor} onChange={(e) => setIncluded(e.target.checked ? [...included, c.cardId] : included.filter((x) => x !== c.cardId))} />
                      {tr('vc_dup_include')}
                    </label>
                  </td>
                  <td>
                    <strong>{c.targetWord}</strong>
                    <div className="vstudy-muted">{c.sentence}</div>
                  </td>
                  <td>{tr('vc_dup_reviews', { n: c.reviews }, c.reviews)}</td>
                  <td>
                    <label>
                      <input
                        type="radio"
                        name="dup-survivor"
                        data-testid={`duplicates-keep-${c.targetWord}`}
                        checked={survivor === c.cardId}
                        onChange={() => {
                          setSurvivor(c.cardId);
                          if (!included.includes(c.cardId)) setIncluded([...included, c.cardId]);
                        }}
                      />
                      {tr('vc_dup_keep')}
                    </label>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {fields.map((f) => (
            <label key={f} className="vc-field">
              <span>{tr(`vc_dup_field_${f}`)}</span>
              <select data-testid={`duplicates-field-${f}`} value={picked[f] ?? survivor} onChange={(e) => setPicked({ ...picked, [f]: e.target.value })}>
                {chosen.map((c) => (
                  <option key={c.cardId} value={c.cardId}>
                    {c.targetWord}: {fieldText(tr, c, f, typeName)}
                  </option>
                ))}
              </select>
            </label>
          ))}
        </div>
      )}
      {busy && <p data-testid="duplicates-busy">{tr('vc_dup_merging')}</p>}
      {error && (
        <p className="vstudy-error" role="alert" data-testid="duplicates-error">
          {error}
        </p>
      )}
      <div className="dialog-buttons vstudy-row">
        {group && (
          <>
            <button type="button" className="primary" data-testid="duplicates-merge" disabled={busy} onClick={() => void merge()}>
              {tr('vc_dup_merge')}
            </button>
            <button type="button" data-testid="duplicates-dismiss" disabled={busy} onClick={() => void dismiss()}>
              {tr('vc_dup_dismiss')}
            </button>
            <button type="button" disabled={busy || at === 0} onClick={() => setAt(at - 1)}>
              {tr('vc_dup_prev')}
            </button>
            <button type="button" disabled={busy || at >= n - 1} onClick={() => setAt(at + 1)}>
              {tr('vc_dup_next')}
            </button>
          </>
        )}
        <button type="button" data-testid="duplicates-close" onClick={onClose}>
          {tr('vc_an_close')}
        </button>
      </div>
    </Modal>
  );
}
