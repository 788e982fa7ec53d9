// Texts of the clip export dialog.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  clip_title: { en: 'Export clip' },
  clip_start: { en: 'Start' },
  clip_end: { en: 'End' },
  clip_export: { en: 'Export' },
  clip_err_short: { en: 'End time must be at least 0.2s after the start.' },
  clip_err_long: { en: 'Clips can be up to 1:30 (currently {dur}).' },
  clip_err_format: { en: 'Format: 01:23.456 · 1:23 · 83.5 · 5000ms · 1m23s' },
  clip_saved: { en: 'Clip saved · {dur} ({ext})' },
  clip_failed: { en: 'Export failed: {err}' },
});
