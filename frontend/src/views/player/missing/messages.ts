// Texts of the player's missing file.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  pl_media_missing: {
    en: 'The file of "{title}" is missing: nothing is at {path} any more. It was probably moved, renamed or deleted. Relink the item to the file where it is now, and its lines, notes and cards stay with it.',
  },
  pl_media_missing_relink: { en: 'Relink…' },
});
