// The settings window: a modal with one section shown at a time. The store's settings slice
// remembers the last section for the page's life; a section asked for through the store
// (`openSettings(section)`) is shown when it exists.
import { useEffect, type ComponentType } from 'react';
import { authService } from '../auth';
import { Modal } from '../shared/Modal';
import { useT } from '../i18n/useT';
import { appStore, useApp } from '../store';
import { Bell } from '@phosphor-icons/react/Bell';
import { Database } from '@phosphor-icons/react/Database';
import { GraduationCap } from '@phosphor-icons/react/GraduationCap';
import { Keyboard } from '@phosphor-icons/react/Keyboard';
import { Question } from '@phosphor-icons/react/Question';
import { Robot } from '@phosphor-icons/react/Robot';
import { Sliders } from '@phosphor-icons/react/Sliders';
import { Subtitles } from '@phosphor-icons/react/Subtitles';
import { User } from '@phosphor-icons/react/User';
import type { Icon } from '../icons';
import { ShortcutsSection } from './ShortcutsSection';

import { AiSection } from './AiSection';
import { NotificationsSection } from './NotificationsSection';
import { HelpSection } from './HelpSection';
import { DataSection } from './DataSection';
import { ProfileSection } from './ProfileSection';
import { GeneralSection } from './GeneralSection';
import { SubtitleSection } from './SubtitleSection';
import './messages';
import './settings.css';

function AccountSection() {
  const tr = useT();
  const email = useApp((s) => s.authUser?.email);
  const signOut = async () => {
    try {
      await authService().signOut();
      appStore.getState().closeSettings();
    } catch (e) {
      appStore.getState().notify(String(e));
    }
  };
  return (
    <div>
      <p>{email || tr('settings_signed_in')}</p>
      <button type="button" className="destructive" onClick={() => void signOut()} data-testid="sign-out">
        {tr('login_sign_out')}
      </button>
    </div>
  );
}

export interface SettingsSection {
  id: string;
  titleKey: string;
  component: ComponentType;
  icon: Icon;
}

// The sections in their order; later areas add theirs here.
export const SETTINGS_SECTIONS: SettingsSection[] = [
  { id: 'account', titleKey: 'settings_nav_account', component: AccountSection, icon: User },
  { id: 'general', titleKey: 'settings_nav_general', component: GeneralSection, icon: Sliders },
  { id: 'subtitle', titleKey: 'settings_nav_subtitle', component: SubtitleSection, icon: Subtitles },
  { id: 'ai', titleKey: 'settings_nav_ai', component: AiSection, icon: Robot },
  { id: 'notifications', titleKey: 'settings_nav_notifications', component: NotificationsSection, icon: Bell },
  { id: 'profile', titleKey: 'settings_nav_profile', component: ProfileSection, icon: GraduationCap },
  { id: 'data', titleKey: 'settings_nav_data', component: DataSection, icon: Database },
  { id: 'shortcuts', titleKey: 'settings_nav_shortcuts', component: ShortcutsSection, icon: Keyboard },
  { id: 'help', titleKey: 'settings_nav_help', component: HelpSection, icon: Question },
];

export function SettingsWindow() {
  const tr = useT();
  const requested = useApp((s) => s.settingsSectionRequest);
  const section = useApp((s) => s.settingsSection);

  useEffect(() => {
    if (!requested) return;
    appStore.getState().showSettingsSection(requested);
    appStore.getState().clearSettingsSectionRequest();
  }, [requested]);

  const current = SETTINGS_SECTIONS.find((x) => x.id === section) ?? SETTINGS_SECTIONS[0];
  const Section = current.component;
  const close = () => appStore.getState().closeSettings();
  return (
    <Modal label={tr('nav_settings')} onClose={close} className="settings-window" testId="settings-window">
      <h2>{tr('nav_settings')}</h2>
      <div className="settings-body">
        <nav className="settings-nav" aria-label={tr('nav_settings')}>
          {SETTINGS_SECTIONS.map((x) => (
            <button
              key={x.id}
              type="button"
              className={`nav-item${x.id === current.id ? ' active' : ''}`}
              aria-current={x.id === current.id ? 'page' : undefined}
              onClick={() => appStore.getState().showSettingsSection(x.id)}
              data-testid={`settings-nav-${x.id}`}
            >
              <x.icon size={20} aria-hidden="true" />
              <span>{tr(x.titleKey)}</span>
            </button>
          ))}
        </nav>
        <section className="settings-section" aria-label={tr(current.titleKey)} data-testid={`settings-section-${current.id}`}>
          <h3>{tr(current.titleKey)}</h3>
          <Section />
        </section>
      </div>
      <div className="dialog-buttons">
        <button type="button" onClick={close}>
          {tr('ok')}
        </button>
      </div>
    </Modal>
  );
}
