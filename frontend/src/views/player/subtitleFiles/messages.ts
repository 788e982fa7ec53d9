// Texts of importing and exporting subtitle files.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  sp_import_filter: { en: 'Subtitles', ko: '자막', zh: '字幕', ja: '字幕', it: 'Sottotitoli' },
  sp_import_dialog_title: { en: 'Import Subtitle File', ko: '자막 파일 가져오기', zh: '导入字幕文件', ja: '字幕ファイルを読み込む', it: 'Importa file di sottotitoli' },
  sp_import_confirm_title: { en: 'Replace the subtitles?', ko: '자막을 바꿀까요?', zh: '要替换字幕吗？', ja: '字幕を置き換えますか？', it: 'Sostituire i sottotitoli?' },
  sp_import_confirm_body: { en: 'The {count} current subtitle(s) of this media are replaced by the file’s {n}.', ko: '이 미디어의 현재 자막 {count}개가 파일의 자막 {n}개로 바뀌어요.', zh: '此媒体当前的 {count} 条字幕将被文件中的 {n} 条替换。', ja: 'このメディアの現在の字幕 {count}件が、ファイルの {n}件に置き換えられます。', it: 'Le battute attuali di questo contenuto ({count}) verranno sostituite da quelle del file ({n}).' },
  sp_import_replace: { en: 'Replace', ko: '바꾸기', zh: '替换', ja: '置き換え', it: 'Sostituisci' },
  sp_import_done: { en: 'Imported {count} subtitle(s).', ko: '자막 {count}개를 가져왔어요.', zh: '已导入 {count} 条字幕。', ja: '{count}件の字幕を読み込みました。', it: 'Battute importate: {count}.' },
  sp_import_realigned: { en: 'Imported {count} subtitle(s); the second subtitle was re-aligned ({matched} of {total}).', ko: '자막 {count}개를 가져왔어요. 두 번째 자막을 다시 맞췄어요({total}줄 중 {matched}줄).', zh: '已导入 {count} 条字幕；第二字幕已重新对齐（{total} 行中匹配了 {matched} 行）。', ja: '{count}件の字幕を読み込みました。第2字幕を再調整しました（{total}件中{matched}件）。', it: 'Battute importate: {count}; i sottotitoli secondari sono stati riallineati ({matched} su {total}).' },
  sp_track_designated: { en: 'Imported as a track and shown as the second subtitle ({matched} of {total} lines).', ko: '트랙으로 가져와 두 번째 자막으로 표시했어요({total}줄 중 {matched}줄).', zh: '已作为轨道导入，并显示为第二字幕（{total} 行中匹配了 {matched} 行）。', ja: 'トラックとして読み込み、第2字幕として表示しています（{total}行中{matched}行）。', it: 'Importati come traccia e mostrati come sottotitoli secondari ({matched} su {total} battute).', one: { en: 'Imported as a track and shown as the second subtitle ({matched} of {total} line).', it: 'Importati come traccia e mostrati come sottotitoli secondari ({matched} su {total} battuta).' } },
  sp_track_stored: { en: 'Imported as a track.', ko: '트랙으로 가져왔어요.', zh: '已作为轨道导入。', ja: 'トラックとして読み込みました。', it: 'Importati come traccia.' },
});
