// Texts of the prosody subtitle mode.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  pr_mode_normal: { en: 'Normal', ko: '일반', zh: '普通', ja: '標準', it: 'Normale' },
  pr_mode_prosody: { en: 'Prosody', ko: '운율', zh: '韵律', ja: 'プロソディ', it: 'Prosodia' },
  pr_no_words: { en: 'No prosody words for this media', ko: '이 미디어에는 운율 단어가 없어요', zh: '此媒体没有韵律单词', ja: 'このメディアにはプロソディの単語がありません', it: 'Nessuna parola con dati di prosodia per questo contenuto' },
});
