// The library's open dialogs, drawn over the view.
import type { LibraryFolder, LibraryItem, LibraryLabel } from '../rules';
import { LabelEditor } from './LabelEditor';
import { RowMenu, type RowMenuAction } from './RowMenu';
import type { Dialogs } from './useDialogs';

interface Props {
  dialogs: Dialogs;
  items: LibraryItem[];
  byId: ReadonlyMap<number, LibraryItem>;
  folders: LibraryFolder[];
  labels: LibraryLabel[];
  indexed: ReadonlySet<number>;
  onMenuAction: (v: LibraryItem, a: RowMenuAction) => void;
  onToggleLabel: (ids: number[], label: LibraryLabel, mode: 'add' | 'remove') => Promise<void>;
  onCreateLabel: (ids: number[], name: string) => Promise<void>;
}

export function LibraryDialogs({ dialogs, items, byId, folders, labels, indexed, onMenuAction, onToggleLabel, onCreateLabel }: Props) {
  const { menu, labelEditorFor } = dialogs;
  const menuItem = menu ? byId.get(menu.id) : undefined;
  const editorItems = labelEditorFor ? items.filter((v) => labelEditorFor.includes(v.id)) : [];
  return (
    <>
      {menu && menuItem && (
        <RowMenu
          item={menuItem}
          folders={folders}
          indexed={indexed.has(menuItem.id)}
          at={menu.at}
          onClose={dialogs.closeMenu}
          onAction={(a) => onMenuAction(menuItem, a)}
        />
      )}
      {labelEditorFor && editorItems.length > 0 && (
        <LabelEditor
          items={editorItems}
          labels={labels}
          onClose={dialogs.closeLabelEditor}
          onToggle={(l, mode) => onToggleLabel(labelEditorFor, l, mode)}
          onCreate={(name) => onCreateLabel(labelEditorFor, name)}
        />
      )}
      {dialogs.promptElement}
    </>
  );
}
