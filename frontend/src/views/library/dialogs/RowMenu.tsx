// The row menu: rename, labels, folder, memory and delete; entries not built yet shown
// disabled.
import { useLayoutEffect, useRef, useState } from 'react';
import { withMenuKeys } from '../../../keyboard/menuKeys';
import { useT } from '../../../i18n/useT';
import type { LibraryFolder, LibraryItem } from '../rules';

export type RowMenuAction =
  | { kind: 'rename' }
  | { kind: 'labels' }
  | { kind: 'move'; folderId: number | null }
  | { kind: 'memory-index' }
  | { kind: 'memory-remove' }
  | { kind: 'delete' };

interface Props {
  item: LibraryItem;
  folders: LibraryFolder[];
  indexed: boolean;
  at: { x: number; y: number };
  onAction: (a: RowMenuAction) => void;
  onClose: () => void;
}

const DISABLED = [
  'lib_menu_group',
  'lib_menu_quick_cut',
  'lib_menu_export_batch',
  'lib_menu_start_batch',
  'lib_menu_batch_settings',
  'lib_menu_show_in_folder',
  'lib_menu_open_audio',
  'lib_menu_duplicate',
];

export function RowMenu({ item, folders, indexed, at, onAction, onClose }: Props) {
  const tr = useT();
  const ref = withMenuKeys<HTMLDivElement>(true, onClose);
  const [moveOpen, setMoveOpen] = useState(false);
  const [pos, setPos] = useState(at);
  const box = useRef<HTMLDivElement | null>(null);

  // Kept inside the window.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos({
      x: Math.max(4, Math.min(at.x, window.innerWidth - r.width - 4)),
      y: Math.max(4, Math.min(at.y, window.innerHeight - r.height - 4)),
    });
  }, [at.x, at.y, moveOpen]);

  const act = (a: RowMenuAction) => {
    onClose();
    onAction(a);
  };
  const noCues = !(item.subtitle_count > 0);

  return (
    <div className="menu-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={(el) => {
          box.current = el;
          (ref as { current: HTMLDivElement | null }).current = el;
        }}
        role="menu"
        className="row-menu"
        style={{ left: pos.x, top: pos.y }}
        data-testid="row-menu"
      >
        <button type="button" role="menuitem" onClick={() => act({ kind: 'rename' })}>
          {tr('lib_menu_rename')}
        </button>
        <button type="button" role="menuitem" onClick={() => act({ kind: 'labels' })}>
          {tr('lib_menu_edit_labels')}
        </button>
        <button type="button" role="menuitem" aria-expanded={moveOpen} onClick={() => setMoveOpen(!moveOpen)}>
          {tr('lib_menu_move')} ›
        </button>
        {moveOpen && (
          <div className="submenu" role="group">
            {[{ id: null as number | null, name: tr('lib_unfiled') }, ...folders].map((f) => {
              const current = (item.folder_id ?? null) === f.id;
              return (
                <button key={f.id ?? 'unfiled'} type="button" role="menuitemradio" aria-checked={current} onClick={() => act({ kind: 'move', folderId: f.id })}>
                  {current ? '✓ ' : ''}
                  {f.name}
                </button>
              );
            })}
          </div>
        )}
        <hr />
        {indexed ? (
          <>
            <button type="button" role="menuitem" title={tr('lib_menu_update_memory_tip')} onClick={() => act({ kind: 'memory-index' })}>
              {tr('lib_menu_update_memory')}
            </button>
            <button type="button" role="menuitem" onClick={() => act({ kind: 'memory-remove' })}>
              {tr('lib_menu_remove_memory')}
            </button>
          </>
        ) : (
          <button
            type="button"
            role="menuitem"
            disabled={noCues}
            title={tr(noCues ? 'lib_menu_needs_subtitles' : 'lib_menu_save_memory_tip')}
            onClick={() => act({ kind: 'memory-index' })}
          >
            {tr('lib_menu_save_memory')}
          </button>
        )}
        <hr />
        {DISABLED.map((key) => (
          <button key={key} type="button" role="menuitem" disabled>
            {tr(key)}
          </button>
        ))}
        <hr />
        <button type="button" role="menuitem" className="danger" onClick={() => act({ kind: 'delete' })} data-testid="row-menu-delete">
          {tr('lib_menu_delete')}
        </button>
      </div>
    </div>
  );
}
