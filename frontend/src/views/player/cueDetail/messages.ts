// Texts of the cue detail view: text, speaker, times, highlights, the note, the marker and the
// practice history.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  cd_title: { en: 'Subtitle', ko: '자막', zh: '字幕', ja: '字幕', it: 'Battuta' },
  cd_back: { en: 'Back', ko: '뒤로', zh: '返回', ja: '戻る', it: 'Indietro' },
  cd_text: { en: 'Text', ko: '텍스트', zh: '文本', ja: 'テキスト', it: 'Testo' },
  cd_speaker: { en: 'Speaker', ko: '화자', zh: '说话人', ja: '話者', it: 'Parlante' },
  cd_speaker_missing: { en: 'Speaker not found', ko: '화자를 찾을 수 없음', zh: '找不到说话人', ja: '話者が見つかりません', it: 'Parlante non trovato' },
  cd_start: { en: 'Start (s)', ko: '시작(s)', zh: '开始（s）', ja: '開始（秒）', it: 'Inizio (s)' },
  cd_end: { en: 'End (s)', ko: '끝(s)', zh: '结束（s）', ja: '終了（秒）', it: 'Fine (s)' },
  cd_save: { en: 'Save', ko: '저장', zh: '保存', ja: '保存', it: 'Salva' },
  cd_saved: { en: 'Saved', ko: '저장됨', zh: '已保存', ja: '保存しました', it: 'Salvato' },
  cd_notes: { en: 'Notes', ko: '노트', zh: '笔记', ja: 'ノート', it: 'Note' },
  cd_no_notes: { en: 'No notes yet. Click Edit to add one.', ko: '아직 노트가 없어요. 편집을 눌러 추가하세요.', zh: '还没有笔记。点击“编辑”添加一条。', ja: 'ノートはまだありません。「編集」をクリックして追加しましょう。', it: 'Ancora nessuna nota. Fai clic su Modifica per aggiungerne una.' },
  cd_edit: { en: 'Edit', ko: '편집', zh: '编辑', ja: '編集', it: 'Modifica' },
  cd_marker: { en: 'Marker', ko: '마커', zh: '标记点', ja: 'マーカー', it: 'Marcatore' },
  cd_marker_red: { en: 'Red', ko: '빨강', zh: '红色', ja: '赤', it: 'Rosso' },
  cd_marker_yellow: { en: 'Yellow', ko: '노랑', zh: '黄色', ja: '黄', it: 'Giallo' },
  cd_marker_blue: { en: 'Blue', ko: '파랑', zh: '蓝色', ja: '青', it: 'Blu' },
  cd_marker_green: { en: 'Green', ko: '초록', zh: '绿色', ja: '緑', it: 'Verde' },
  cd_marker_clear: { en: 'Clear marker', ko: '마커 지우기', zh: '清除标记点', ja: 'マーカーを解除', it: 'Rimuovi marcatore' },
  cd_save_failed: { en: "Subtitle change wasn't saved", ko: '자막 변경 사항을 저장하지 못했어요', zh: '字幕更改未保存', ja: '字幕の変更を保存できませんでした', it: 'La modifica della battuta non è stata salvata' },
  cd_end_before_start: { en: 'End time must be after start time.', ko: '끝 시간은 시작 시간보다 뒤여야 해요.', zh: '结束时间必须晚于开始时间。', ja: '終了時間は開始時間より後にしてください。', it: "La fine deve essere successiva all'inizio." },

  cd_hl_highlight: { en: 'Highlight selection', ko: '선택 영역 강조', zh: '高亮所选内容', ja: '選択範囲をハイライト', it: 'Evidenzia selezione' },
  cd_hl_custom: { en: 'Custom color', ko: '사용자 지정 색', zh: '自定义颜色', ja: 'カスタムカラー', it: 'Colore personalizzato' },
  cd_hl_clear: { en: 'Clear highlight', ko: '강조 지우기', zh: '清除高亮', ja: 'ハイライトを解除', it: 'Rimuovi evidenziazione' },
  cd_hl_text: { en: 'Text color', ko: '글자 색', zh: '文字颜色', ja: '文字色', it: 'Colore del testo' },
  cd_hl_text_clear: { en: 'Clear text color', ko: '글자 색 지우기', zh: '清除文字颜色', ja: '文字色を解除', it: 'Rimuovi colore del testo' },
  cd_hl_hint: { en: 'Select words in the line to colour them.', ko: '줄에서 단어를 선택해 색을 입히세요.', zh: '选中这一行中的单词即可为其上色。', ja: '行の中の単語を選択すると色を付けられます。', it: 'Seleziona delle parole nella battuta per colorarle.' },

  cd_shadow: { en: 'Shadow Practice', ko: '섀도잉 연습', zh: '跟读练习', ja: 'シャドーイング練習', it: 'Pratica di shadowing' },
  cd_shadow_none: { en: 'No take of this line yet.', ko: '아직 이 줄의 녹음이 없어요.', zh: '这一行还没有录音。', ja: 'この行の録音はまだありません。', it: 'Ancora nessuna registrazione di questa battuta.' },
  cd_shadow_play: { en: 'Play latest take', ko: '최근 녹음 재생', zh: '播放最新录音', ja: '最新の録音を再生', it: "Riproduci l'ultima registrazione" },
  cd_shadow_stop: { en: 'Stop', ko: '중지', zh: '停止', ja: '停止', it: 'Interrompi' },
  cd_shadow_compare: { en: 'Compare with the line', ko: '원래 줄과 비교', zh: '与原句比较', ja: '元の行と比較', it: 'Confronta con la battuta' },
  cd_shadow_compare_failed: { en: 'Comparison failed: {error}', ko: '비교하지 못했어요: {error}', zh: '比较失败：{error}', ja: '比較に失敗しました：{error}', it: 'Confronto non riuscito: {error}' },
  cd_shadow_unplayable: { en: "This take can't be played back.", ko: '이 녹음은 재생할 수 없어요.', zh: '这段录音无法回放。', ja: 'この録音は再生できません。', it: 'Questa registrazione non si può riprodurre.' },

  cd_pronunciation: { en: 'Pronunciation', ko: '발음', zh: '发音', ja: '発音', it: 'Pronuncia' },
  cd_pronunciation_empty: { en: 'No takes yet. Turn on Scoring mode in the player overlay and record your shadowing — scores will appear here.', ko: '아직 녹음이 없어요. 플레이어 오버레이에서 채점 모드를 켜고 섀도잉을 녹음하면 여기에 점수가 표시돼요.', zh: '还没有录音。在播放器浮层中开启“评分”模式并录下你的跟读，分数就会显示在这里。', ja: '録音はまだありません。プレーヤーのオーバーレイで「採点」モードをオンにしてシャドーイングを録音すると、ここにスコアが表示されます。', it: 'Ancora nessuna registrazione. Attiva la modalità Punteggio nel pannello del lettore e registra il tuo shadowing: qui compariranno i punteggi.' },
  cd_dictation: { en: 'Dictation', ko: '받아쓰기', zh: '听写', ja: 'ディクテーション', it: 'Dettato' },
  cd_dictation_empty: { en: 'No dictation attempts yet.', ko: '아직 받아쓰기 기록이 없어요.', zh: '还没有听写记录。', ja: 'ディクテーションの解答はまだありません。', it: 'Ancora nessun tentativo di dettato.' },
  cd_dictation_accuracy: { en: '{pct}%', ko: '{pct}%', zh: '{pct}%', ja: '{pct}%', it: '{pct}%', same: true },
});
