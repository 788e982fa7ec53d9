// Texts of the player's missing file.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  pl_media_missing: { en: 'The file of "{title}" is missing: nothing is at {path} any more. It was probably moved, renamed or deleted. Relink the item to the file where it is now, and its lines, notes and cards stay with it.', ko: '"{title}"의 파일이 없어요: {path}에 더 이상 파일이 없어요. 옮겨졌거나 이름이 바뀌었거나 삭제된 것 같아요. 파일이 지금 있는 위치로 다시 연결하면 자막 줄, 노트, 카드가 그대로 유지돼요.', zh: '“{title}”的文件丢失了：{path} 处已没有该文件，可能已被移动、重命名或删除。将此条目重新关联到文件现在的位置后，它的字幕行、笔记和卡片都会保留。', ja: '「{title}」のファイルが見つかりません：{path} にはもう何もありません。移動、名前の変更、または削除された可能性があります。現在の場所にあるファイルに再リンクすれば、字幕行、ノート、カードもそのまま引き継がれます。', it: "Il file di “{title}” manca: in {path} non c'è più nulla. Probabilmente è stato spostato, rinominato o eliminato. Ricollega il contenuto al file dove si trova ora: battute, note e schede resteranno collegate." },
  pl_media_missing_relink: { en: 'Relink…', ko: '다시 연결…', zh: '重新关联…', ja: '再リンク…', it: 'Ricollega…' },
});
