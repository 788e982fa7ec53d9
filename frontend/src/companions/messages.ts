// The texts of the frame's companions: updates, release notes and celebrations.
import { registerMessages } from '../i18n/messages';

registerMessages({
  update_available_title: { en: 'Update available' },
  update_available_body: { en: 'Version {version} is ready to install.' },
  update_later: { en: 'Later' },
  update_now: { en: 'Update' },
  update_whats_new: { en: "What's new" },
  update_downloading: { en: 'Downloading {version}… {percent}% ({downloaded} / {total} MB)' },
  update_downloading_unknown: { en: 'Downloading {version}… {downloaded} MB' },
  update_installing: { en: 'Installing {version}…' },
  update_restarting: { en: 'Restarting to finish update…' },
  update_failed: { en: 'Update failed — try again from Settings.' },
  release_notes_title: { en: "What's new" },
  release_notes_empty: { en: 'No release notes yet.' },
  release_notes_ok: { en: 'OK' },
  celebration_level: { en: 'Level {n}!' },
  celebration_intro_title: { en: 'Badges Unlocked' },
  celebration_intro_body: { en: 'Your practice history already earned these.' },
  celebration_daily_title: { en: 'All challenges complete!' },
  celebration_daily_bonus: { en: 'Bonus +{xp} XP' },
  celebration_freeze_granted: { en: '❄ +1 streak freeze' },
  celebration_freeze_full: { en: '❄ Freeze inventory full' },
  celebration_badge_title: { en: 'Badge Earned' },
  celebration_nice: { en: 'Nice!' },
});
