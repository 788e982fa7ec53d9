// Texts of importing and exporting subtitle files.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  sp_import_filter: { en: 'Subtitles' },
  sp_import_dialog_title: { en: 'Import Subtitle File' },
  sp_import_confirm_title: { en: 'Replace the subtitles?' },
  sp_import_confirm_body: { en: 'The {count} current subtitle(s) of this media are replaced by the file’s {n}.' },
  sp_import_replace: { en: 'Replace' },
  sp_import_done: { en: 'Imported {count} subtitle(s).' },
  sp_import_realigned: { en: 'Imported {count} subtitle(s); the second subtitle was re-aligned ({matched} of {total}).' },
  sp_track_designated: { en: 'Imported as a track and shown as the second subtitle ({matched} of {total} lines).' },
  sp_track_stored: { en: 'Imported as a track.' },
});
