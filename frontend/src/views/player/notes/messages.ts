// Texts of the subtitle panel's Notes tab.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  nt_study_note: { en: 'Study note' },
  nt_saved: { en: 'Saved' },
  nt_unsaved: { en: 'Unsaved' },
  nt_saving: { en: 'Saving…' },
  nt_error: { en: 'The note could not be saved: {error}' },
  nt_placeholder: { en: 'Write what you want to remember about this media…' },
});
