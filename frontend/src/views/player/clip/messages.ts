// Texts of the clip export dialog.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  clip_title: { en: 'Export clip', ko: '클립 내보내기', zh: '导出片段', ja: 'クリップを書き出す', it: 'Esporta clip' },
  clip_start: { en: 'Start', ko: '시작', zh: '开始', ja: '開始', it: 'Inizio' },
  clip_end: { en: 'End', ko: '끝', zh: '结束', ja: '終了', it: 'Fine' },
  clip_export: { en: 'Export', ko: '내보내기', zh: '导出', ja: '書き出し', it: 'Esporta' },
  clip_err_short: { en: 'End time must be at least 0.2s after the start.', ko: '끝 시간은 시작보다 0.2s 이상 뒤여야 해요.', zh: '结束时间必须至少比开始时间晚 0.2s。', ja: '終了時間は開始から0.2秒以上後にしてください。', it: "La fine deve essere almeno 0,2 s dopo l'inizio." },
  clip_err_long: { en: 'Clips can be up to 1:30 (currently {dur}).', ko: '클립은 최대 1:30까지 가능해요(현재 {dur}).', zh: '片段最长为 1:30（当前为 {dur}）。', ja: 'クリップは最長1:30までです（現在 {dur}）。', it: 'Le clip possono durare al massimo 1:30 (ora {dur}).' },
  clip_err_format: { en: 'Format: 01:23.456 · 1:23 · 83.5 · 5000ms · 1m23s', ko: '형식: 01:23.456 · 1:23 · 83.5 · 5000ms · 1m23s', zh: '格式：01:23.456 · 1:23 · 83.5 · 5000ms · 1m23s', ja: '形式：01:23.456 · 1:23 · 83.5 · 5000ms · 1m23s', it: 'Formato: 01:23.456 · 1:23 · 83.5 · 5000ms · 1m23s' },
  clip_saved: { en: 'Clip saved · {dur} ({ext})', ko: '클립 저장됨 · {dur} ({ext})', zh: '片段已保存 · {dur}（{ext}）', ja: 'クリップを保存しました · {dur}（{ext}）', it: 'Clip salvata · {dur} ({ext})' },
  clip_failed: { en: 'Export failed: {err}', ko: '내보내기 실패: {err}', zh: '导出失败：{err}', ja: '書き出しに失敗しました：{err}', it: 'Esportazione non riuscita: {err}' },
});
