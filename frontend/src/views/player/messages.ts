// Texts of the subtitle panel itself: its tabs, its list of lines and its tool buttons.
import { registerMessages } from '../../i18n/messages';

registerMessages({
  sp_title: { en: 'Subtitles', ko: '자막', zh: '字幕', ja: '字幕', it: 'Sottotitoli' },
  sp_empty: { en: 'No subtitles', ko: '자막 없음', zh: '没有字幕', ja: '字幕なし', it: 'Nessun sottotitolo' },
  sp_export: { en: 'Export', ko: '내보내기', zh: '导出', ja: '書き出し', it: 'Esporta' },
  sp_export_done: { en: '{format} export complete', ko: '{format} 내보내기 완료', zh: '{format} 导出完成', ja: '{format} の書き出しが完了しました', it: 'Esportazione {format} completata' },
  sp_export_failed: { en: 'Subtitle export failed: {error}', ko: '자막 내보내기 실패: {error}', zh: '字幕导出失败：{error}', ja: '字幕の書き出しに失敗しました：{error}', it: 'Esportazione dei sottotitoli non riuscita: {error}' },
  sp_all_files: { en: 'All Files', ko: '모든 파일', zh: '所有文件', ja: 'すべてのファイル', it: 'Tutti i file' },
});

registerMessages({
  sp_tab_subtitles: { en: 'Subtitles', ko: '자막', zh: '字幕', ja: '字幕', it: 'Sottotitoli' },
  sp_tab_vocabulary: { en: 'Vocabulary', ko: '어휘', zh: '词汇', ja: '語彙', it: 'Vocabolario' },
  sp_tab_notes: { en: 'Notes', ko: '노트', zh: '笔记', ja: 'ノート', it: 'Note' },
  sp_tab_entities: { en: 'Entities', ko: '개체', zh: '实体', ja: 'エンティティ', it: 'Entità' },
  sp_not_built: { en: 'This part of the panel is not available in this build.', ko: '이 빌드에서는 패널의 이 부분을 사용할 수 없어요.', zh: '此版本中暂不提供面板的这一部分。', ja: 'パネルのこの部分は、このビルドでは利用できません。', it: 'Questa parte del pannello non è disponibile in questa versione.' },
  sp_format: { en: 'Format', ko: '형식', zh: '格式', ja: '形式', it: 'Formato' },
  sp_import: { en: 'Import subtitles', ko: '자막 가져오기', zh: '导入字幕', ja: '字幕を読み込む', it: 'Importa sottotitoli' },
  sp_import_track: { en: 'Import as track', ko: '트랙으로 가져오기', zh: '作为轨道导入', ja: 'トラックとして読み込む', it: 'Importa come traccia' },
  sp_import_empty: { en: 'No subtitles could be read from the file.', ko: '파일에서 자막을 읽지 못했어요.', zh: '无法从该文件中读取任何字幕。', ja: 'ファイルから字幕を読み取れませんでした。', it: 'Impossibile leggere sottotitoli da questo file.' },
  sp_import_failed: { en: 'Subtitle import failed: {error}', ko: '자막 가져오기 실패: {error}', zh: '字幕导入失败：{error}', ja: '字幕の読み込みに失敗しました：{error}', it: 'Importazione dei sottotitoli non riuscita: {error}' },
  sp_media_changed: { en: 'The media changed meanwhile; nothing was applied.', ko: '그사이 미디어가 바뀌어서 아무것도 적용하지 않았어요.', zh: '媒体在此期间已更改，未应用任何内容。', ja: '途中でメディアが変わったため、何も適用されませんでした。', it: 'Nel frattempo il contenuto è cambiato; non è stato applicato nulla.' },
  sp_select_all: { en: 'Select all subtitles', ko: '모든 자막 선택', zh: '选择所有字幕', ja: 'すべての字幕を選択', it: 'Seleziona tutte le battute' },
  sp_deselect_all: { en: 'Deselect all', ko: '모두 선택 해제', zh: '取消全选', ja: 'すべて選択解除', it: 'Deseleziona tutto' },
  sp_selection_bar: { en: '{count} selected subtitle(s)', ko: '자막 {count}개 선택됨', zh: '已选择 {count} 条字幕', ja: '{count}件の字幕を選択中', it: 'Battute selezionate: {count}' },
  sp_hide: { en: 'Hide', ko: '숨기기', zh: '隐藏', ja: '非表示', it: 'Nascondi' },
  sp_unhide: { en: 'Unhide', ko: '숨기기 해제', zh: '取消隐藏', ja: '再表示', it: 'Mostra' },
  sp_delete: { en: 'Delete', ko: '삭제', zh: '删除', ja: '削除', it: 'Elimina' },
  sp_delete_failed: { en: "Subtitle deletion wasn't saved", ko: '자막 삭제를 저장하지 못했어요', zh: '字幕删除未保存', ja: '字幕の削除を保存できませんでした', it: "L'eliminazione delle battute non è stata salvata" },
  sp_has_note: { en: 'Has a note', ko: '노트 있음', zh: '有笔记', ja: 'ノートあり', it: 'Ha una nota' },
  sp_edited: { en: 'edited', ko: '편집됨', zh: '已编辑', ja: '編集済み', it: 'modificata' },
  sp_edited_tip: { en: 'Manually edited — won\u2019t be overwritten on regeneration', ko: '직접 편집함 — 다시 생성해도 덮어쓰지 않아요', zh: '已手动编辑，重新生成时不会被覆盖', ja: '手動で編集済み：再生成しても上書きされません', it: 'Modificata a mano: non verrà sovrascritta quando rigeneri i sottotitoli' },
  sp_open_detail: { en: 'Details', ko: '상세', zh: '详情', ja: '詳細', it: 'Dettagli' },
});

