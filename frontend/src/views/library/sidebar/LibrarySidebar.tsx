// Folders and labels beside the table: filters with counts, folders as drop targets for rows,
// labels reordered by dragging.
import { useState } from 'react';
import { useT } from '../../../i18n/useT';
import { LABEL_COLOURS, recentColours, useColour } from '../../../shared/colours';
import { browserStorage } from '../../../store/storage';
import { folderCounts, type FolderFilter, type LibraryFolder, type LibraryItem, type LibraryLabel } from '../rules';

export const LABEL_DRAG_TYPE = 'application/x-vellumora-label';

interface Props {
  items: LibraryItem[];
  folders: LibraryFolder[];
  labels: LibraryLabel[];
  folder: FolderFilter;
  labelId: number | null;
  expanded: Set<number>;
  renamingFolder: number | null;
  onFolder: (f: FolderFilter) => void;
  onLabel: (id: number | null) => void;
  onToggleExpanded: (id: number) => void;
  onNewFolder: () => void;
  onRenameFolder: (id: number | null) => void;
  onRenameFolderDone: (id: number, name: string) => void;
  onDeleteFolder: (f: LibraryFolder) => void;
  onDropRow: (videoId: number, folderId: number | null) => void;
  onOpenItem: (v: LibraryItem) => void;
  onNewLabel: () => void;
  onRenameLabel: (l: LibraryLabel) => void;
  onDeleteLabel: (l: LibraryLabel) => void;
  onLabelColour: (l: LibraryLabel, colour: string) => void;
  onReorderLabels: (ids: number[]) => void;
}

function rowIdOf(e: React.DragEvent): number | null {
  const raw = e.dataTransfer.getData('text/plain');
  const id = Number(raw);
  return raw && Number.isInteger(id) ? id : null;
}

function FolderRename({ folder, onDone, onCancel }: { folder: LibraryFolder; onDone: (name: string) => void; onCancel: () => void }) {
  const tr = useT();
  const [value, setValue] = useState(folder.name);
  return (
    <input
      className="folder-rename"
      autoFocus
      aria-label={tr('lib_folder_name')}
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onFocus={(e) => e.target.select()}
      onBlur={() => onDone(value)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') onDone(value);
        if (e.key === 'Escape') onCancel();
      }}
      data-testid="folder-rename"
    />
  );
}

function ColourPicker({ label, onPick, onClose }: { label: LibraryLabel; onPick: (c: string) => void; onClose: () => void }) {
  const tr = useT();
  const storage = browserStorage();
  const colours = [...LABEL_COLOURS, ...recentColours(storage, 'label')];
  return (
    <div className="colour-picker" role="group" aria-label={tr('lib_label_colour', { name: label.name })} onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      {colours.map((c) => (
        <button key={c} type="button" className="swatch" style={{ background: c }} aria-label={c} onClick={() => onPick(c)} />
      ))}
      <input
        type="color"
        aria-label={tr('lib_label_colour', { name: label.name })}
        defaultValue={label.color ?? '#888888'}
        onChange={(e) => {
          useColour(storage, 'label', e.target.value);
          onPick(e.target.value);
        }}
      />
    </div>
  );
}

export function LibrarySidebar(p: Props) {
  const tr = useT();
  const counts = folderCounts(p.items);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [draggingLabel, setDraggingLabel] = useState<number | null>(null);
  const [order, setOrder] = useState<number[] | null>(null);
  const [colourFor, setColourFor] = useState<number | null>(null);
  const labels = order ? order.map((id) => p.labels.find((l) => l.id === id)).filter((l): l is LibraryLabel => !!l) : p.labels;

  const dropProps = (key: string, folderId: number | null) => ({
    onDragOver: (e: React.DragEvent) => {
      if (!e.dataTransfer.types.includes('text/plain')) return;
      e.preventDefault();
      setDropTarget(key);
    },
    onDragLeave: () => setDropTarget((k) => (k === key ? null : k)),
    onDrop: (e: React.DragEvent) => {
      setDropTarget(null);
      const id = rowIdOf(e);
      if (id == null) return;
      e.preventDefault();
      p.onDropRow(id, folderId);
    },
  });

  const pseudo = (key: FolderFilter, label: string, count: number, folderId: number | null) => (
    <li>
      <button
        type="button"
        className={`lib-nav-item${p.folder === key ? ' active' : ''}${dropTarget === String(key) ? ' drop' : ''}`}
        aria-current={p.folder === key ? 'true' : undefined}
        onClick={() => p.onFolder(key)}
        {...(key === 'all' ? {} : dropProps(String(key), folderId))}
        data-testid={`lib-folder-${key}`}
      >
        <span className="lib-nav-name">{label}</span>
        <span className="count">{count}</span>
      </button>
    </li>
  );

  return (
    <aside className="lib-sidebar" data-testid="library-sidebar">
      <ul className="lib-nav">
        {pseudo('all', tr('lib_all_media'), counts.all, null)}
        {pseudo('unfiled', tr('lib_unfiled'), counts.unfiled, null)}
      </ul>
      <div className="lib-nav-head">
        <span>{tr('lib_folders')}</span>
        <button type="button" className="link" onClick={p.onNewFolder} data-testid="new-folder">
          + {tr('lib_new_folder')}
        </button>
      </div>
      <ul className="lib-nav">
        {p.folders.map((f) => {
          const open = p.expanded.has(f.id);
          const inside = open ? p.items.filter((v) => v.folder_id === f.id) : [];
          return (
            <li key={f.id}>
              <div className={`lib-nav-row${p.folder === f.id ? ' active' : ''}${dropTarget === `f${f.id}` ? ' drop' : ''}`} {...dropProps(`f${f.id}`, f.id)}>
                <button type="button" className="twisty" aria-expanded={open} aria-label={tr('lib_expand_folder', { name: f.name })} onClick={() => p.onToggleExpanded(f.id)}>
                  {open ? '▾' : '▸'}
                </button>
                {p.renamingFolder === f.id ? (
                  <FolderRename folder={f} onDone={(name) => p.onRenameFolderDone(f.id, name)} onCancel={() => p.onRenameFolder(null)} />
                ) : (
                  <button
                    type="button"
                    className="lib-nav-item"
                    aria-current={p.folder === f.id ? 'true' : undefined}
                    onClick={() => p.onFolder(f.id)}
                    onDoubleClick={() => p.onRenameFolder(f.id)}
                    data-testid={`lib-folder-${f.name}`}
                  >
                    <span className="lib-nav-name">{f.name}</span>
                    <span className="count">{counts.byFolder.get(f.id) ?? 0}</span>
                  </button>
                )}
                <button type="button" className="icon-button" title={tr('lib_rename')} aria-label={tr('lib_rename')} onClick={() => p.onRenameFolder(f.id)}>
                  ✎
                </button>
                <button type="button" className="icon-button" title={tr('lib_delete')} aria-label={tr('lib_delete')} onClick={() => p.onDeleteFolder(f)}>
                  ×
                </button>
              </div>
              {open && (
                <ul className="folder-items">
                  {inside.map((v) => (
                    <li key={v.id}>
                      <button type="button" className="link" onClick={() => p.onOpenItem(v)}>
                        {v.title}
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
      <div className="lib-nav-head">
        <span>{tr('lib_labels')}</span>
        <button type="button" className="link" onClick={p.onNewLabel} data-testid="new-label">
          + {tr('lib_new_label')}
        </button>
      </div>
      <ul className="lib-nav">
        {labels.map((l) => (
          <li
            key={l.id}
            draggable
            onDragStart={(e) => {
              e.dataTransfer.setData(LABEL_DRAG_TYPE, String(l.id));
              e.dataTransfer.effectAllowed = 'move';
              setDraggingLabel(l.id);
              setOrder(p.labels.map((x) => x.id));
            }}
            onDragOver={(e) => {
              if (draggingLabel == null || !order || draggingLabel === l.id) return;
              e.preventDefault();
              const next = order.filter((id) => id !== draggingLabel);
              next.splice(next.indexOf(l.id) + (order.indexOf(draggingLabel) < order.indexOf(l.id) ? 1 : 0), 0, draggingLabel);
              setOrder(next);
            }}
            onDrop={(e) => e.preventDefault()}
            onDragEnd={() => {
              const changed = order && order.some((id, i) => id !== p.labels[i]?.id);
              if (order && changed) p.onReorderLabels(order);
              setDraggingLabel(null);
              setOrder(null);
            }}
          >
            <div className={`lib-nav-row${p.labelId === l.id ? ' active' : ''}`}>
              <button type="button" className="label-dot-button" aria-label={tr('lib_label_colour', { name: l.name })} onClick={() => setColourFor(colourFor === l.id ? null : l.id)}>
                <span className="label-dot" style={{ background: l.color ?? 'var(--muted)' }} />
              </button>
              <button
                type="button"
                className="lib-nav-item"
                aria-pressed={p.labelId === l.id}
                onClick={() => p.onLabel(p.labelId === l.id ? null : l.id)}
                data-testid={`lib-label-${l.name}`}
              >
                <span className="lib-nav-name">{l.name}</span>
                <span className="count">{l.video_count ?? 0}</span>
              </button>
              <button type="button" className="icon-button" title={tr('lib_rename')} aria-label={tr('lib_rename')} onClick={() => p.onRenameLabel(l)}>
                ✎
              </button>
              <button type="button" className="icon-button" title={tr('lib_delete')} aria-label={tr('lib_delete')} onClick={() => p.onDeleteLabel(l)}>
                ×
              </button>
            </div>
            {colourFor === l.id && (
              <ColourPicker
                label={l}
                onClose={() => setColourFor(null)}
                onPick={(c) => {
                  setColourFor(null);
                  p.onLabelColour(l, c);
                }}
              />
            )}
          </li>
        ))}
      </ul>
    </aside>
  );
}
