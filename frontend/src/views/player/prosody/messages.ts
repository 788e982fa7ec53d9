// Texts of the prosody subtitle mode.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  pr_mode_normal: { en: 'Normal' },
  pr_mode_prosody: { en: 'Prosody' },
  pr_no_words: { en: 'No prosody words for this media' },
});
