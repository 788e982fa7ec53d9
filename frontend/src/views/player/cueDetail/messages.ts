// Texts of the cue detail view: text, speaker, times, highlights, the note, the marker and the
// practice history.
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
  cd_end_before_start: { en: 'End time must be after start time.' },

  cd_hl_highlight: { en: 'Highlight selection' },
  cd_hl_custom: { en: 'Custom color' },
  cd_hl_clear: { en: 'Clear highlight' },
  cd_hl_text: { en: 'Text color' },
  cd_hl_text_clear: { en: 'Clear text color' },
  cd_hl_hint: { en: 'Select words in the line to colour them.' },

  cd_shadow: { en: 'Shadow Practice' },
  cd_shadow_none: { en: 'No take of this line yet.' },
  cd_shadow_play: { en: 'Play latest take' },
  cd_shadow_stop: { en: 'Stop' },
  cd_shadow_compare: { en: 'Compare with the line' },
  cd_shadow_compare_failed: { en: 'Comparison failed: {error}' },
  cd_shadow_unplayable: { en: "This take can't be played back." },

  cd_pronunciation: { en: 'Pronunciation' },
  cd_pronunciation_empty: {
    en: 'No takes yet. Turn on Pronunciation mode in the player overlay and record your shadowing — scores will appear here.',
  },
  cd_dictation: { en: 'Dictation' },
  cd_dictation_empty: { en: 'No dictation attempts yet.' },
  cd_dictation_accuracy: { en: '{pct}%' },
});
