// Texts of the subtitle panel itself: its tabs, its list of lines and its tool buttons.
import { registerMessages } from '../../i18n/messages';

registerMessages({
  sp_title: { en: 'Subtitles' },
  sp_empty: { en: 'No subtitles' },
  sp_export: { en: 'Export' },
  sp_export_done: { en: '{format} export complete' },
  sp_export_failed: { en: 'Subtitle export failed: {error}' },
  sp_all_files: { en: 'All Files' },
});

registerMessages({
  sp_tab_subtitles: { en: 'Subtitles' },
  sp_tab_vocabulary: { en: 'Vocabulary' },
  sp_tab_notes: { en: 'Notes' },
  sp_tab_entities: { en: 'Entities' },
  sp_not_built: { en: 'This part of the panel is not available in this build.' },
  sp_format: { en: 'Format' },
  sp_import: { en: 'Import subtitles' },
  sp_import_track: { en: 'Import as track' },
  sp_import_empty: { en: 'No subtitles could be read from the file.' },
  sp_import_failed: { en: 'Subtitle import failed: {error}' },
  sp_media_changed: { en: 'The media changed meanwhile; nothing was applied.' },
  sp_select_all: { en: 'Select all subtitles' },
  sp_deselect_all: { en: 'Deselect all' },
  sp_selection_bar: { en: '{count} selected subtitle(s)' },
  sp_hide: { en: 'Hide' },
  sp_unhide: { en: 'Unhide' },
  sp_delete: { en: 'Delete' },
  sp_delete_failed: { en: "Subtitle deletion wasn't saved" },
  sp_has_note: { en: 'Has a note' },
  sp_edited: { en: 'edited' },
  sp_edited_tip: { en: 'Manually edited — won\u2019t be overwritten on regeneration' },
  sp_open_detail: { en: 'Details' },
});

