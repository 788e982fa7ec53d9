// Texts of the subtitle panel's Notes tab.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  nt_study_note: { en: 'Study note', ko: '학습 노트', zh: '学习笔记', ja: '学習ノート', it: 'Nota di studio' },
  nt_saved: { en: 'Saved', ko: '저장됨', zh: '已保存', ja: '保存しました', it: 'Salvata' },
  nt_unsaved: { en: 'Unsaved', ko: '저장 안 됨', zh: '未保存', ja: '未保存', it: 'Non salvata' },
  nt_saving: { en: 'Saving…', ko: '저장 중…', zh: '正在保存…', ja: '保存中…', it: 'Salvataggio…' },
  nt_error: { en: 'The note could not be saved: {error}', ko: '노트를 저장하지 못했어요: {error}', zh: '无法保存笔记：{error}', ja: 'ノートを保存できませんでした：{error}', it: 'Impossibile salvare la nota: {error}' },
  nt_placeholder: { en: 'Write what you want to remember about this media…', ko: '이 미디어에 대해 기억하고 싶은 것을 적어 보세요…', zh: '写下关于此媒体你想记住的内容…', ja: 'このメディアについて覚えておきたいことを書きましょう…', it: 'Scrivi ciò che vuoi ricordare di questo contenuto…' },
});
