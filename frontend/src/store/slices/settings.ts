// The settings window's own state: the section it shows, remembered while the page lives (the
// first opening shows "account"); a section that does not exist is not taken.
import type { SliceCreator } from './context';

export const SETTINGS_SECTION_IDS = ['account', 'general', 'subtitle', 'ai', 'notifications', 'profile', 'data', 'shortcuts', 'help'] as const;
export type SettingsSectionId = (typeof SETTINGS_SECTION_IDS)[number];

export interface SettingsSlice {
  settingsSection: SettingsSectionId;
  // Answers whether `id` names a section (and is now shown).
  showSettingsSection(id: string): boolean;
}

export const createSettingsSlice: SliceCreator<SettingsSlice> = ({ set }) => ({
  settingsSection: 'account',
  showSettingsSection: (id) => {
    if (!(SETTINGS_SECTION_IDS as readonly string[]).includes(id)) return false;
    set({ settingsSection: id as SettingsSectionId });
    return true;
  },
});
