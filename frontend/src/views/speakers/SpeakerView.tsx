// The speaker library: search, sorts, pins, creating and editing with a picture and tags,
// merging, deletion with a five-second Undo, and a speaker's media and speech analysis.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { PushPin } from '@phosphor-icons/react/PushPin';
import { PencilSimple } from '@phosphor-icons/react/PencilSimple';
import { Trash } from '@phosphor-icons/react/Trash';
import { ArrowsMerge } from '@phosphor-icons/react/ArrowsMerge';
import { Plus } from '@phosphor-icons/react/Plus';
import { confirmAction } from '../../shared/confirm';
import { Modal } from '../../shared/Modal';
import { useT } from '../../i18n/useT';
import { speakerImageUrl } from '../../shared/fileUrl';
import { pictureErrorText, scalePicture } from '../../shared/pictureScale';
import {
  PendingDeletion,
  normaliseHue,
  readSpeaker,
  searchSpeakers,
  sortSpeakers,
  SPEAKER_SORTS,
  type SpeakerRow,
  type SpeakerSort,
} from './rules';
import { SpeechAnalysisSection } from './SpeechAnalysisSection';
import { api } from '../../api';
import type { MediaAppearance } from '../../api/speakers';
import './messages';
import './speakers.css';

const ICON = 20;
const CARD_HEIGHT = 76;

type Tr = ReturnType<typeof useT>;

async function loadSpeakers(): Promise<SpeakerRow[]> {
  const rows = await api.speakers.listSpeakers();
  return Array.isArray(rows) ? rows.map(readSpeaker) : [];
}

function Avatar({ s, size = 44 }: { s: Pick<SpeakerRow, 'name' | 'hue' | 'image'>; size?: number }) {
  const src = speakerImageUrl(s.image);
  const style = { width: size, height: size, background: `hsl(${normaliseHue(s.hue)} 60% 55%)` };
  if (src) return <img className="spk-avatar" src={src} alt="" style={style} data-testid="speaker-avatar" />;
  return (
    <span className="spk-avatar" style={style} aria-hidden="true">
      {s.name.trim().charAt(0).toUpperCase() || '?'}
    </span>
  );
}

export function SpeakerView() {
  const tr = useT();
  const [rows, setRows] = useState<SpeakerRow[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [sort, setSort] = useState<SpeakerSort>('recent');
  const [hidden, setHidden] = useState<Set<string>>(new Set());
  const [undoLabel, setUndoLabel] = useState<string | null>(null);
  const [editing, setEditing] = useState<SpeakerRow | 'new' | null>(null);
  const [merging, setMerging] = useState<SpeakerRow | null>(null);
  const [detail, setDetail] = useState<string | null>(null);
  const live = useRef(true);
  const listRef = useRef<HTMLDivElement>(null);

  const reload = useCallback(async () => {
    try {
      const list = await loadSpeakers();
      if (!live.current) return list;
      setRows(list);
      setError(null);
      return list;
    } catch (e) {
      if (live.current) {
        setRows([]);
        setError(tr('spk_load_failed', { error: String(e) }));
      }
      return null;
    } finally {
      if (live.current) setLoaded(true);
    }
  }, [tr]);

  // The deletion outlives the render that made it: its report takes the texts and the reload
  // of the latest one, in the language chosen since.
  const latest = useRef({ tr, reload });
  latest.current = { tr, reload };
  const deletion = useMemo(
    () =>
      new PendingDeletion(
        (id) => api.speakers.deleteSpeaker({ id }),
        (ids, failures) => {
          if (!live.current) return;
          setHidden((h) => {
            const next = new Set(h);
            for (const id of ids) next.delete(id);
            return next;
          });
          setUndoLabel((l) => (deletion.waiting.length ? l : null));
          if (failures.length) setError(failures.map((f) => latest.current.tr('spk_delete_failed', { name: f.id, error: f.error })).join(' '));
          void latest.current.reload();
        },
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
      // Leaving the view carries out a waiting deletion at once.
      void deletion.commit();
    };
  }, []);

  const shown = useMemo(
    () => sortSpeakers(searchSpeakers(rows.filter((r) => !hidden.has(r.id)), query), sort),
    [rows, hidden, query, sort],
  );

  const virtual = useVirtualizer({
    count: shown.length,
    getScrollElement: () => listRef.current,
    estimateSize: () => CARD_HEIGHT,
    overscan: 6,
  });

  async function askDelete(targets: SpeakerRow[]) {
    const count = targets.reduce((n, s) => n + s.media_count, 0);
    const title =
      targets.length === 1 ? tr('spk_delete_one', { name: targets[0].name }) : tr('spk_delete_many', { count: targets.length }, targets.length);
    const ok = await confirmAction({
      title,
      details: [tr('spk_delete_attached', { count }, count), tr('spk_delete_undo_hint')],
      confirmLabel: tr('spk_delete'),
    });
    if (!ok || !live.current) return;
    const ids = targets.map((t) => t.id);
    deletion.start(ids);
    setHidden((h) => new Set([...h, ...ids]));
    if (detail && ids.includes(detail)) setDetail(null);
    setUndoLabel(targets.length === 1 ? tr('spk_deleted', { name: targets[0].name }) : tr('spk_deleted_many', { count: targets.length }, targets.length));
  }

  function undo() {
    const ids = deletion.waiting;
    if (!deletion.undo()) return;
    setHidden((h) => {
      const next = new Set(h);
      for (const id of ids) next.delete(id);
      return next;
    });
    setUndoLabel(null);
  }

  async function togglePin(s: SpeakerRow) {
    try {
      await api.speakers.setSpeakerPinned({ id: s.id, pinned: s.pinned_at === null });
      await reload();
    } catch (e) {
      setError(tr('spk_pin_failed', { error: String(e) }));
    }
  }

  const detailRow = detail ? rows.find((r) => r.id === detail) ?? null : null;

  return (
    <section className="view spk-view" data-testid="view-speaker">
      <header className="spk-head">
        <h1 className="view-title">{tr('nav_speaker')}</h1>
        <input
          type="search"
          className="spk-search"
          placeholder={tr('spk_search_placeholder')}
          aria-label={tr('spk_search_placeholder')}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          data-testid="speaker-search"
        />
        <label className="spk-sort">
          <span>{tr('spk_sort_label')}</span>
          <select value={sort} onChange={(e) => setSort(e.target.value as SpeakerSort)} data-testid="speaker-sort">
            {SPEAKER_SORTS.map((s) => (
              <option key={s} value={s}>
                {tr(`spk_sort_${s}`)}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="primary icon-text" onClick={() => setEditing('new')} data-testid="speaker-new">
          <Plus size={ICON} aria-hidden="true" />
          {tr('spk_new')}
        </button>
      </header>
      {error && (
        <p className="spk-error" role="alert" data-testid="speaker-error">
          {error}
        </p>
      )}
      {undoLabel && (
        <div className="spk-undo" role="status" data-testid="speaker-undo-bar">
          <span>{undoLabel}</span>
          <button type="button" onClick={undo} data-testid="speaker-undo">
            {tr('spk_undo')}
          </button>
        </div>
      )}
      <div className="spk-body">
        <div className="spk-list" ref={listRef} data-testid="speaker-list" aria-busy={!loaded}>
          {loaded && shown.length === 0 && (
            <div className="spk-empty" data-testid="speaker-empty">
              <p>{query.trim() ? tr('spk_no_match', { query: query.trim() }) : tr('spk_empty')}</p>
              {!query.trim() && (
                <button type="button" className="primary" onClick={() => setEditing('new')}>
                  {tr('spk_new')}
                </button>
              )}
            </div>
          )}
          <div className="spk-list-inner" style={{ height: virtual.getTotalSize() }}>
            {virtual.getVirtualItems().map((v) => {
              const s = shown[v.index];
              return (
                <div
                  key={s.id}
                  className={`spk-card${detail === s.id ? ' selected' : ''}`}
                  style={{ transform: `translateY(${v.start}px)`, height: CARD_HEIGHT - 8 }}
                  data-testid={`speaker-card-${s.name}`}
                >
                  <button type="button" className="spk-card-main" onClick={() => setDetail(s.id)} data-testid="speaker-open">
                    <Avatar s={s} />
                    <span className="spk-card-text">
                      <span className="spk-name">
                        {s.name}
                        {s.pinned_at !== null && <span className="spk-pinned-mark">{tr('spk_pinned')}</span>}
                      </span>
                      <span className="spk-role">{[s.role, tr('spk_media_count', { count: s.media_count }, s.media_count)].filter(Boolean).join(' · ')}</span>
                      {s.tags.length > 0 && (
                        <span className="spk-tags">
                          {s.tags.map((t) => (
                            <span key={t} className="spk-tag">
                              {t}
                            </span>
                          ))}
                        </span>
                      )}
                    </span>
                  </button>
                  <span className="spk-actions">
                    <button type="button" className="icon" title={s.pinned_at !== null ? tr('spk_unpin') : tr('spk_pin')} aria-label={s.pinned_at !== null ? tr('spk_unpin') : tr('spk_pin')} aria-pressed={s.pinned_at !== null} onClick={() => void togglePin(s)} data-testid="speaker-pin">
                      <PushPin size={ICON} weight={s.pinned_at !== null ? 'fill' : 'regular'} aria-hidden="true" />
                    </button>
                    <button type="button" className="icon" title={tr('spk_edit')} aria-label={tr('spk_edit')} onClick={() => setEditing(s)} data-testid="speaker-edit">
                      <PencilSimple size={ICON} aria-hidden="true" />
                    </button>
                    <button type="button" className="icon" title={tr('spk_merge_into')} aria-label={tr('spk_merge_into')} onClick={() => setMerging(s)} data-testid="speaker-merge">
                      <ArrowsMerge size={ICON} aria-hidden="true" />
                    </button>
                    <button type="button" className="icon" title={tr('spk_delete')} aria-label={tr('spk_delete')} onClick={() => void askDelete([s])} data-testid="speaker-delete">
                      <Trash size={ICON} aria-hidden="true" />
                    </button>
                  </span>
                </div>
              );
            })}
          </div>
        </div>
        {detailRow && <SpeakerDetail key={detailRow.id} s={detailRow} tr={tr} onClose={() => setDetail(null)} />}
      </div>
      {editing && (
        <SpeakerForm
          tr={tr}
          initial={editing === 'new' ? null : editing}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void reload();
          }}
        />
      )}
      {merging && (
        <MergeDialog
          tr={tr}
          source={merging}
          candidates={rows.filter((r) => r.id !== merging.id && !hidden.has(r.id))}
          onClose={() => setMerging(null)}
          onDone={(message, failed) => {
            setMerging(null);
            setError(failed ? message : null);
            if (!failed) setUndoLabel(null);
            void reload();
          }}
        />
      )}
    </section>
  );
}

function SpeakerForm({ tr, initial, onClose, onSaved }: { tr: Tr; initial: SpeakerRow | null; onClose: () => void; onSaved: () => void }) {
  const [name, setName] = useState(initial?.name ?? '');
  const [role, setRole] = useState(initial?.role ?? '');
  const [hue, setHue] = useState(initial?.hue ?? 200);
  const [description, setDescription] = useState(initial?.description ?? '');
  const [tags, setTags] = useState<string[]>(initial?.tags ?? []);
  const [tagDraft, setTagDraft] = useState('');
  // keep: the stored picture stays; set: new bytes; clear: removed.
  const [picture, setPicture] = useState<{ kind: 'keep' } | { kind: 'clear' } | { kind: 'set'; bytes: number[]; dataUrl: string }>({ kind: 'keep' });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  function addTag() {
    const t = tagDraft.trim();
    if (t && !tags.includes(t)) setTags([...tags, t]);
    setTagDraft('');
  }
  function onTagKey(e: KeyboardEvent<HTMLInputElement>) {
    if (e.key === 'Enter') {
      e.preventDefault();
      addTag();
    } else if (e.key === 'Backspace' && tagDraft === '' && tags.length) {
      setTags(tags.slice(0, -1));
    }
  }

  async function onPicture(file: File | undefined) {
    if (!file) return;
    try {
      const scaled = await scalePicture(file);
      setPicture({ kind: 'set', bytes: scaled.bytes, dataUrl: scaled.dataUrl });
      setError(null);
    } catch (e) {
      setError(pictureErrorText(tr, e));
    }
  }

  async function save() {
    const n = name.trim();
    if (!n) {
      setError(tr('spk_name_required'));
      return;
    }
    const pending = tagDraft.trim();
    const allTags = pending && !tags.includes(pending) ? [...tags, pending] : tags;
    setBusy(true);
    try {
      if (initial) {
        await api.speakers.updateSpeaker({
          id: initial.id,
          patch: {
            name: n,
            role: role.trim(),
            hue: normaliseHue(hue),
            imageOp: picture.kind === 'set' ? { kind: 'set', bytes: picture.bytes } : { kind: picture.kind },
            description,
            tags: JSON.stringify(allTags),
          },
        });
      } else {
        await api.speakers.createSpeaker({
          input: {
            name: n,
            role: role.trim(),
            hue: normaliseHue(hue),
            imageBytes: picture.kind === 'set' ? picture.bytes : null,
            description,
            tags: JSON.stringify(allTags),
          },
        });
      }
      onSaved();
    } catch (e) {
      setError(tr('spk_save_failed', { error: String(e) }));
      setBusy(false);
    }
  }

  const preview =
    picture.kind === 'set' ? picture.dataUrl : picture.kind === 'clear' ? null : initial?.image ?? null;

  return (
    <Modal label={initial ? tr('spk_form_edit') : tr('spk_form_new')} onClose={onClose} testId="speaker-form" closeOnBackdrop={false}>
      <form
        className="spk-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <h2>{initial ? tr('spk_form_edit') : tr('spk_form_new')}</h2>
        <div className="spk-form-picture">
          <Avatar s={{ name: name || '?', hue, image: preview }} size={72} />
          <label className="button-like">
            {tr('spk_picture_choose')}
            <input type="file" accept="image/*" className="visually-hidden" onChange={(e) => void onPicture(e.target.files?.[0])} data-testid="speaker-picture-input" />
          </label>
          {preview && (
            <button type="button" onClick={() => setPicture({ kind: 'clear' })}>
              {tr('spk_picture_clear')}
            </button>
          )}
        </div>
        <label>
          {tr('spk_name')}
          <input value={name} onChange={(e) => setName(e.target.value)} maxLength={200} data-autofocus data-testid="speaker-name" />
        </label>
        <label>
          {tr('spk_role')}
          <input value={role} onChange={(e) => setRole(e.target.value)} maxLength={200} data-testid="speaker-role" />
        </label>
        <label>
          {tr('spk_colour')}
          <input type="range" min={0} max={359} value={normaliseHue(hue)} onChange={(e) => setHue(Number(e.target.value))} data-testid="speaker-hue" />
        </label>
        <label>
          {tr('spk_description')}
          <textarea value={description} onChange={(e) => setDescription(e.target.value)} rows={3} maxLength={4000} data-testid="speaker-description" />
        </label>
        <div className="spk-form-tags">
          <span>{tr('spk_tags')}</span>
          <span className="spk-tags">
            {tags.map((t) => (
              <span key={t} className="spk-tag">
                {t}
                <button type="button" className="spk-tag-remove" aria-label={tr('spk_tag_remove', { tag: t })} onClick={() => setTags(tags.filter((x) => x !== t))}>
                  ✕
                </button>
              </span>
            ))}
          </span>
          <input
            value={tagDraft}
            placeholder={tr('spk_tag_placeholder')}
            aria-label={tr('spk_tags')}
            onChange={(e) => setTagDraft(e.target.value)}
            onKeyDown={onTagKey}
            maxLength={60}
            data-testid="speaker-tag-input"
          />
        </div>
        {error && (
          <p className="spk-error" role="alert" data-testid="speaker-form-error">
            {error}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {tr('cancel')}
          </button>
          <button type="submit" className="primary" disabled={busy} data-testid="speaker-save">
            {tr('spk_save')}
          </button>
        </div>
      </form>
    </Modal>
  );
}

function MergeDialog({
  tr,
  source,
  candidates,
  onClose,
  onDone,
}: {
  tr: Tr;
  source: SpeakerRow;
  candidates: SpeakerRow[];
  onClose: () => void;
  onDone: (message: string, failed: boolean) => void;
}) {
  const [targetId, setTargetId] = useState(candidates[0]?.id ?? '');
  const [error, setError] = useState<string | null>(null);
  const target = candidates.find((c) => c.id === targetId) ?? null;

  async function merge() {
    if (!target) return;
    const ok = await confirmAction({
      title: tr('spk_merge_title', { source: source.name, target: target.name }),
      body: tr('spk_merge_body', { count: source.media_count }, source.media_count),
      confirmLabel: tr('spk_merge_confirm'),
    });
    if (!ok) return;
    // The back end merges into whatever ids it is given; a speaker deleted meanwhile (in
    // another window, or by a finished deletion) must stop the merge here.
    try {
      const now = await loadSpeakers();
      const gone = [source, target].find((s) => !now.some((r) => r.id === s.id));
      if (gone) {
        setError(tr('spk_merge_gone', { name: gone.name }));
        return;
      }
      await api.speakers.mergeSpeakers({ sourceId: source.id, targetId: target.id });
      onDone(tr('spk_merged', { source: source.name, target: target.name }), false);
    } catch (e) {
      setError(tr('spk_merge_failed', { error: String(e) }));
    }
  }

  return (
    <Modal label={tr('spk_merge_pick', { source: source.name })} onClose={onClose} testId="speaker-merge-dialog">
      <h2>{tr('spk_merge_pick', { source: source.name })}</h2>
      <label>
        {tr('spk_merge_target')}
        <select value={targetId} onChange={(e) => setTargetId(e.target.value)} data-testid="speaker-merge-target">
          {candidates.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </select>
      </label>
      {error && (
        <p className="spk-error" role="alert" data-testid="speaker-merge-error">
          {error}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {tr('cancel')}
        </button>
        <button type="button" className="primary" disabled={!target} onClick={() => void merge()} data-testid="speaker-merge-go">
          {tr('spk_merge_confirm')}
        </button>
      </div>
    </Modal>
  );
}

function formatDuration(secs: number): string {
  const s = Math.max(0, Math.round(secs));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${String(r).padStart(2, '0')}` : `${m}:${String(r).padStart(2, '0')}`;
}

function SpeakerDetail({ s, tr, onClose }: { s: SpeakerRow; tr: Tr; onClose: () => void }) {
  const [media, setMedia] = useState<MediaAppearance[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    api.speakers.getSpeakerMedia({ speakerId: s.id }).then(
      (m) => live && setMedia(Array.isArray(m) ? m : []),
      (e) => {
        if (!live) return;
        setMedia([]);
        setError(tr('spk_media_failed', { error: String(e) }));
      },
    );
    return () => {
      live = false;
    };
  }, [s.id, s.media_count]);
  const subs = (media ?? []).reduce((n, m) => n + m.subtitle_count, 0);
  const secs = (media ?? []).reduce((n, m) => n + m.total_duration_secs, 0);
  return (
    <aside className="spk-detail" data-testid="speaker-detail" aria-label={s.name}>
      <header>
        <Avatar s={s} size={56} />
        <h2>{s.name}</h2>
        <button type="button" onClick={onClose}>
          {tr('spk_close')}
        </button>
      </header>
      {s.description && <p className="spk-description">{s.description}</p>}
      <dl className="spk-stats">
        <dt>{tr('spk_detail_media')}</dt>
        <dd data-testid="speaker-stat-media">{media ? media.length : '–'}</dd>
        <dt>{tr('spk_detail_subtitles')}</dt>
        <dd>{media ? subs : '–'}</dd>
        <dt>{tr('spk_detail_time')}</dt>
        <dd>{media ? formatDuration(secs) : '–'}</dd>
      </dl>
      <h3>{tr('spk_appearances')}</h3>
      {error && <p className="spk-error" role="alert">{error}</p>}
      {media && media.length === 0 && !error && <p className="spk-muted">{tr('spk_no_appearances')}</p>}
      <ul className="spk-media" data-testid="speaker-media">
        {(media ?? []).map((m) => (
          <li key={m.video_id}>
            {m.video_title} <span className="spk-muted">· {m.subtitle_count} · {formatDuration(m.total_duration_secs)}</span>
          </li>
        ))}
      </ul>
      <SpeechAnalysisSection speakerId={s.id} tr={tr} />
    </aside>
  );
}
