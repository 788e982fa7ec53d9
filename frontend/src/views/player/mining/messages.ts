// Texts of sentence mining.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  mine_open: { en: 'Add to sentence mining' },
  mine_target: { en: 'Line to practise' },
  mine_context: { en: 'The other lines stay as context audio.' },
  mine_kinds: { en: 'Card kinds' },
  mine_kind_shadowing: { en: 'Shadowing' },
  mine_kind_dictation: { en: 'Dictation' },
  mine_create: { en: 'Create card' },
  mine_creating: { en: 'Creating the card…' },
  mine_done: { en: 'Card created — added to Card Study' },
  mine_failed: { en: 'The card could not be created: {error}' },
});
