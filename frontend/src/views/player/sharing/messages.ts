// Texts of sharing to the web.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  share_open: { en: 'Share to web' },
  share_title: { en: 'Share to web' },
  share_field_title: { en: 'Title' },
  share_description: { en: 'Description' },
  share_sourceTitle: { en: 'Source title' },
  share_sourceUrl: { en: 'Source address' },
  share_visibility: { en: 'Visibility' },
  share_vis_public: { en: 'Public' },
  share_vis_unlisted: { en: 'Unlisted' },
  share_vis_private: { en: 'Private' },
  share_attest: { en: 'I have the right to share these subtitles.' },
  share_go: { en: 'Share' },
  share_done: { en: 'Shared to quillmere-web.' },
  share_copy: { en: 'Copy link' },
  share_sign_in: { en: 'Sign-in required.' },
  share_failed: { en: 'Share failed: {error}' },
  share_note_failed: { en: 'The study note could not be read, so nothing was shared: {error}' },
});
