// The media table: sortable columns, badges, the resume bar, and row selection by click,
// keyboard or a marquee drawn with the mouse.
import { useEffect, useRef, useState } from 'react';
import { formatDate } from '../../../i18n/format';
import { useT } from '../../../i18n/useT';
import { readMediaPrefs } from '../../../store/mediaPrefs';
import { browserStorage } from '../../../store/storage';
import { utcMillis } from '../../../keyboard/palette';
import { formatDuration, modelLabel, quillmereTooltip, resumePercent, type LibraryItem, type SortKey, type SortState } from '../rules';

export const MARQUEE_THRESHOLD_PX = 4;

const COLUMNS: { key: SortKey; titleKey: string }[] = [
  { key: 'name', titleKey: 'lib_col_name' },
  { key: 'labels', titleKey: 'lib_col_labels' },
  { key: 'created', titleKey: 'lib_col_created' },
  { key: 'duration', titleKey: 'lib_col_duration' },
  { key: 'subs', titleKey: 'lib_col_subs' },
  { key: 'model', titleKey: 'lib_col_model' },
  { key: 'memory', titleKey: 'lib_col_memory' },
];

interface Props {
  rows: LibraryItem[];
  sort: SortState;
  indexed: ReadonlySet<number>;
  selected: ReadonlySet<number>;
  cursor: number | null;
  lang: string;
  tableRef: React.RefObject<HTMLDivElement | null>;
  onSort: (key: SortKey) => void;
  onRowClick: (id: number, mods: { toggle: boolean; range: boolean }) => void;
  onOpen: (v: LibraryItem) => void;
  onMenu: (v: LibraryItem, at: { x: number; y: number }) => void;
  onRelink: (v: LibraryItem) => void;
  onMarquee: (ids: number[], additive: boolean) => void;
  onMarqueeEnd: () => void;
  onKeyDown: (e: React.KeyboardEvent) => void;
}

function createdText(v: LibraryItem, lang: string): string {
  const ms = utcMillis(v.created_at);
  return ms ? formatDate(lang, ms, 'date') : '';
}

export function LibraryTable(p: Props) {
  const tr = useT();
  const body = useRef<HTMLTableSectionElement>(null);
  const [marquee, setMarquee] = useState<{ x: number; y: number; w: number; h: number } | null>(null);
  const suppressClick = useRef(false);
  const storage = browserStorage();

  useEffect(() => {
    if (p.cursor == null) return;
    body.current?.querySelector(`[data-row-id="${p.cursor}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [p.cursor]);

  const startMarquee = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    const target = e.target as HTMLElement;
    if (target.closest('button, a, input')) return;
    const row = target.closest<HTMLElement>('[data-row-id]');
    // A selected row is dragged (onto a folder) instead.
    if (row && p.selected.has(Number(row.dataset.rowId))) return;
    const x0 = e.clientX;
    const y0 = e.clientY;
    const additive = e.ctrlKey || e.metaKey;
    let active = false;
    const move = (ev: MouseEvent) => {
      const w = ev.clientX - x0;
      const h = ev.clientY - y0;
      if (!active && Math.hypot(w, h) < MARQUEE_THRESHOLD_PX) return;
      active = true;
      const rect = { x: Math.min(x0, ev.clientX), y: Math.min(y0, ev.clientY), w: Math.abs(w), h: Math.abs(h) };
      setMarquee(rect);
      const hit: number[] = [];
      body.current?.querySelectorAll<HTMLElement>('[data-row-id]').forEach((tr) => {
        const r = tr.getBoundingClientRect();
        if (r.bottom >= rect.y && r.top <= rect.y + rect.h && r.right >= rect.x && r.left <= rect.x + rect.w) hit.push(Number(tr.dataset.rowId));
      });
      p.onMarquee(hit, additive);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      if (active) {
        suppressClick.current = true;
        p.onMarqueeEnd();
      }
      setMarquee(null);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };

  return (
    <div
      className="lib-table-wrap"
      ref={p.tableRef}
      tabIndex={0}
      role="grid"
      aria-multiselectable="true"
      aria-activedescendant={p.cursor != null ? `lib-row-${p.cursor}` : undefined}
      aria-label={tr('nav_player')}
      onKeyDown={p.onKeyDown}
      data-testid="library-table"
      data-main-control
    >
      <table className="lib-table">
        <thead>
          <tr>
            {COLUMNS.map((c) => {
              const active = p.sort.key === c.key;
              return (
                <th key={c.key} aria-sort={active ? (p.sort.dir === 'asc' ? 'ascending' : 'descending') : 'none'} className={`col-${c.key}`}>
                  <button type="button" className="sort" onClick={() => p.onSort(c.key)} title={tr('lib_sort_by', { column: tr(c.titleKey) })} data-testid={`sort-${c.key}`}>
                    {tr(c.titleKey)}
                    {active && <span aria-hidden="true">{p.sort.dir === 'asc' ? ' ▲' : ' ▼'}</span>}
                  </button>
                </th>
              );
            })}
            <th className="col-actions" />
          </tr>
        </thead>
        <tbody ref={body} onMouseDown={startMarquee}>
          {p.rows.map((v) => {
            const selected = p.selected.has(v.id);
            const prefs = readMediaPrefs(storage, v.path);
            const pct = resumePercent(prefs.positionSecs, v.duration_secs);
            return (
              <tr
                key={v.id}
                id={`lib-row-${v.id}`}
                data-row-id={v.id}
                role="row"
                aria-selected={selected}
                className={`${selected ? 'selected' : ''}${p.cursor === v.id ? ' cursor' : ''}${v.deleted_at || v.media_missing ? ' unavailable' : ''}`}
                draggable={selected}
                onDragStart={(e) => {
                  e.dataTransfer.setData('text/plain', String(v.id));
                  e.dataTransfer.effectAllowed = 'move';
                }}
                onClick={(e) => {
                  if (suppressClick.current) {
                    suppressClick.current = false;
                    return;
                  }
                  p.onRowClick(v.id, { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey });
                  p.tableRef.current?.focus();
                }}
                onDoubleClick={() => p.onOpen(v)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  p.onMenu(v, { x: e.clientX, y: e.clientY });
                }}
                data-testid={`lib-row-${v.title}`}
              >
                <td className="col-name">
                  <div className="name-cell">
                    <span className="title">{v.title}</span>
                    {v.deleted_at ? (
                      <span className="badge warn" title={tr('lib_badge_media_missing_tip')} data-testid="badge-media-missing">
                        {tr('lib_badge_media_missing')}
                      </span>
                    ) : null}
                    {v.media_missing && !v.deleted_at ? (
                      <button
                        type="button"
                        className="badge warn badge-button"
                        title={tr('lib_badge_relink_tip')}
                        onClick={(e) => {
                          e.stopPropagation();
                          p.onRelink(v);
                        }}
                        data-testid="badge-relink"
                      >
                        {tr('lib_badge_relink')}
                      </button>
                    ) : null}
                    {v.quillmere_import_title ? (
                      <span className="badge" title={quillmereTooltip(v, tr, p.lang)}>
                        {tr('lib_badge_quillmere')}
                      </span>
                    ) : null}
                  </div>
                  {pct != null && (
                    <div className="resume-bar" role="progressbar" aria-valuenow={pct} aria-valuemin={0} aria-valuemax={100} aria-label={tr('lib_resume', { n: pct })}>
                      <div style={{ width: `${pct}%` }} />
                    </div>
                  )}
                </td>
                <td className="col-labels">
                  {v.labels?.map((l) => (
                    <span key={l.id} className="label-chip" style={{ borderColor: l.color ?? undefined }}>
                      <span className="label-dot" style={{ background: l.color ?? 'var(--muted)' }} />
                      {l.name}
                    </span>
                  ))}
                </td>
                <td className="col-created">{createdText(v, p.lang)}</td>
                <td className="col-duration">{formatDuration(v.duration_secs)}</td>
                <td className="col-subs">{v.subtitle_count ?? 0}</td>
                <td className="col-model">{modelLabel(v.whisper_model)}</td>
                <td className="col-memory">{p.indexed.has(v.id) ? <span title={tr('lib_in_memory')}>●</span> : ''}</td>
                <td className="col-actions">
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={tr('lib_row_actions', { title: v.title })}
                    onClick={(e) => {
                      e.stopPropagation();
                      const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
                      p.onMenu(v, { x: r.left, y: r.bottom });
                    }}
                    data-testid="row-menu-button"
                  >
                    ⋯
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {marquee && <div className="marquee" style={{ left: marquee.x, top: marquee.y, width: marquee.w, height: marquee.h }} />}
    </div>
  );
}
