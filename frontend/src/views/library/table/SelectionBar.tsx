// Above the table while several rows are chosen: their count, their labels and deleting them.
import { useT } from '../../../i18n/useT';

export function SelectionBar({ count, onEditLabels, onDelete }: { count: number; onEditLabels: () => void; onDelete: () => void }) {
  const tr = useT();
  if (count <= 1) return null;
  return (
    <div className="lib-selection-bar" data-testid="selection-bar">
      <span>{tr('lib_selected', { n: count })}</span>
      <button type="button" onClick={onEditLabels}>
        {tr('lib_menu_edit_labels')}
      </button>
      <button type="button" className="destructive" onClick={onDelete}>
        {tr('lib_delete')}
      </button>
    </div>
  );
}
