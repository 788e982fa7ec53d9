// Texts of recording card audio in the card editor and of the study session's own states.
import { registerMessages } from '../../i18n/messages';

registerMessages({
  vc_rec_record: { en: 'Record' },
  vc_rec_listening: { en: 'Listening… (stop)' },
  vc_rec_speaking: { en: 'Recording… (stop)' },
  vc_rec_stopping: { en: 'Stopping…' },
  vc_rec_saving: { en: 'Saving the recording…' },
  vc_rec_no_speech: { en: 'No speech was heard. Press Record and say the word.' },
  vc_rec_failed: { en: 'Recording failed: {error}' },
  vc_rec_save_failed: { en: "Couldn't save the recording: {error}" },
  vsa_esc_cancels: { en: 'Cancel listening' },
  vsa_key_esc: { en: 'Esc' },
  vsa_stopped: { en: 'Stopped listening. Press S to answer aloud again.' },
});
