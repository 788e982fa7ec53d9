import { Books, CalendarCheck, Cards, ChartBar, ChatsCircle, Gear, Keyboard, List, Notepad, UsersThree, type Icon } from '../icons';
import { emitPageEvent } from '../bridge/event';
import { appStore, useApp } from '../store';
import type { LibView } from '../store/slices/application';
import { useT } from '../i18n/useT';
import { LIB_VIEWS } from './views';
import { isMac } from './useWindowIntegration';

const ICONS: Record<LibView, Icon> = {
  player: Books,
  chat: ChatsCircle,
  'card-study': Cards,
  notes: Notepad,
  speaker: UsersThree,
  dashboard: ChartBar,
  schedules: CalendarCheck,
};

export function Sidebar() {
  const tr = useT();
  const libView = useApp((s) => s.libView);
  const expanded = useApp((s) => s.navExpanded);
  const s = appStore.getState();
  return (
    <nav className={`sidebar${expanded ? ' expanded' : ''}`} aria-label={tr('nav_main')} data-testid="sidebar">
      <button type="button" className="nav-toggle" aria-label={tr(expanded ? 'nav_collapse' : 'nav_expand')} aria-expanded={expanded} onClick={() => s.setNavExpanded(!expanded)}>
        <List size={20} />
      </button>
      <ul className="nav-items">
        {LIB_VIEWS.map((v) => {
          const Mark = ICONS[v.id];
          const active = v.id === libView;
          return (
            <li key={v.id}>
              <button
                type="button"
                className={`nav-item${active ? ' active' : ''}`}
                aria-current={active ? 'page' : undefined}
                title={tr(v.titleKey)}
                onClick={() => s.setLibView(v.id)}
                data-testid={`nav-${v.id}`}
              >
                <Mark size={20} weight={active ? 'fill' : 'regular'} aria-hidden="true" />
                {expanded && <span>{tr(v.titleKey)}</span>}
              </button>
            </li>
          );
        })}
      </ul>
      <div className="nav-foot">
        <button type="button" className="nav-item" title={`${tr('sc_title')} (?)`} onClick={() => emitPageEvent('shortcut-overlay:open')} data-testid="nav-shortcuts">
          <Keyboard size={20} aria-hidden="true" />
          {expanded && <span>{tr('sc_title')}</span>}
          {expanded && <kbd>(?)</kbd>}
        </button>
        <button type="button" className="nav-item" title={`${tr('nav_settings')} (${isMac() ? '⌘,' : 'Ctrl+,'})`} onClick={() => s.openSettings()} data-testid="nav-settings">
          <Gear size={20} aria-hidden="true" />
          {expanded && <span>{tr('nav_settings')}</span>}
          {expanded && <kbd>{isMac() ? '⌘,' : 'Ctrl+,'}</kbd>}
        </button>
      </div>
    </nav>
  );
}
