// The learner's media library: the table with its folders, labels and search, adding and
// relinking files, deleting items and the row menu. Each part keeps its own state in its folder;
// this view wires them together.
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import { useItemChanges } from './changes';
import { useLibraryData } from './data';
import { LibraryDialogs, useDialogs } from './dialogs';
import { DropOverlay } from './DropOverlay';
import { SearchBar, SearchHits, useFilters } from './filters';
import { useFlowDeps } from './flowDeps';
import { openInPlayer, sampleTried, useIntake } from './intake';
import { LibraryToast, useLibraryToast } from './LibraryToast';
import { LibrarySidebar, useSidebarChanges } from './sidebar';
import { LibraryTable, SelectionBar, useSelection } from './table';
import './messages';

export function LibraryView() {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const data = useLibraryData();
  const { items, folders, labels, indexed } = data;
  const notify = useLibraryToast(data.live);
  const deps = useFlowDeps();
  const filters = useFilters({ items, indexed, live: data.live, showToast: notify.showToast });
  const { folder, setFolder, labelId, setLabelId } = filters;
  const dialogs = useDialogs();
  const selection = useSelection({ items, rows: filters.rows, onOpen: openInPlayer, onMenu: dialogs.openMenu });
  const intake = useIntake({ deps, folder, loadItems: data.loadItems, showToast: notify.showToast });
  const changes = useItemChanges({ data, selection, dialogs, deps, notify });
  const sidebar = useSidebarChanges({ data, folder, setFolder, labelId, setLabelId, prompt: dialogs.prompt, fail: notify.fail });

  const empty = items.length === 0;

  return (
    <section className="view library-view" data-testid="view-player">
      <header className="lib-header">
        <h1 className="view-title">{tr('nav_player')}</h1>
        <SearchBar filters={filters} onDown={selection.enterTable} />
        <div className="lib-actions">
          <button type="button" className="primary" onClick={() => void intake.openFile()} data-testid="open-file">
            {tr('lib_open_file')}
          </button>
          {(!sampleTried() || empty) && (
            <button type="button" onClick={() => void intake.trySample()} data-testid="try-sample">
              {tr('lib_try_sample')}
            </button>
          )}
        </div>
      </header>
      <div className="lib-body">
        <LibrarySidebar
          items={items}
          folders={folders}
          labels={labels}
          folder={folder}
          labelId={labelId}
          onFolder={setFolder}
          onLabel={setLabelId}
          onDropRow={changes.onDropRow}
          onOpenItem={(v) => selection.selectOnly(v.id)}
          {...sidebar}
        />
        <div className="lib-main">
          <SearchHits hits={filters.hits} showToast={notify.showToast} />
          <SelectionBar count={selection.selected.size} onEditLabels={changes.editSelectionLabels} onDelete={changes.deleteSelection} />
          {empty ? (
            <div className="lib-empty" data-testid="library-empty">
              <h2>{tr('lib_empty_title')}</h2>
              <p className="muted">{tr('lib_empty_hint')}</p>
            </div>
          ) : (
            <LibraryTable
              rows={filters.rows}
              sort={filters.sort}
              indexed={indexed}
              selected={selection.selected}
              cursor={selection.cursor}
              lang={lang}
              tableRef={selection.tableRef}
              onSort={filters.onSort}
              onRelink={changes.onRelink}
              {...selection.tableHandlers}
            />
          )}
          {!empty && filters.rows.length === 0 && <p className="muted lib-none">{tr('lib_no_items_here')}</p>}
        </div>
      </div>
      <DropOverlay />
      <LibraryDialogs
        dialogs={dialogs}
        items={items}
        byId={selection.byId}
        folders={folders}
        labels={labels}
        indexed={indexed}
        onMenuAction={changes.onMenuAction}
        onToggleLabel={changes.toggleLabel}
        onCreateLabel={changes.createLabelFor}
      />
      <LibraryToast toast={notify.toast} onClose={notify.closeToast} />
    </section>
  );
}
