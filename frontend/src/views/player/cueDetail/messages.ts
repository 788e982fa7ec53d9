// Texts of the cue detail view: text, speaker, times, the note and the marker.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  cd_title: { en: 'Subtitle' },
  cd_back: { en: 'Back' },
  cd_text: { en: 'Text' },
  cd_speaker: { en: 'Speaker' },
  cd_start: { en: 'Start (s)' },
  cd_end: { en: 'End (s)' },
  cd_save: { en: 'Save' },
  cd_saved: { en: 'Saved' },
  cd_notes: { en: 'Notes' },
  cd_no_notes: { en: 'No notes yet. Click Edit to add one.' },
  cd_edit: { en: 'Edit' },
  cd_marker: { en: 'Marker' },
  cd_marker_red: { en: 'Red' },
  cd_marker_yellow: { en: 'Yellow' },
  cd_marker_blue: { en: 'Blue' },
  cd_marker_green: { en: 'Green' },
  cd_marker_clear: { en: 'Clear marker' },
  cd_save_failed: { en: "Subtitle change wasn't saved" },
});
