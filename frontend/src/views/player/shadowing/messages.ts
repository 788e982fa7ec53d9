// Texts of the test popup, the practice modes, instant shadowing and the score chips.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  tp_title: { en: 'Test' },
  tp_tab_shadowing: { en: 'Shadowing' },
  tp_tab_mock: { en: 'Mock Shadowing' },
  tp_tab_dictation: { en: 'Dictation' },
  tp_close: { en: 'Close' },
  tp_play_line: { en: 'Play line' },
  tp_record: { en: 'Record' },
  tp_stop: { en: 'Stop' },
  tp_cancel: { en: 'Cancel' },
  tp_hint_idle: { en: 'Press the mic and repeat after the audio' },
  tp_hint_recording: { en: 'Recording… (auto-stops, or click again)' },
  tp_hint_scoring: { en: 'Scoring…' },
  tp_score: { en: 'Score {score}' },
  tp_score_full: { en: 'full' },
  tp_score_partial: { en: 'partial' },
  tp_label_excellent: { en: 'excellent' },
  tp_label_good: { en: 'good' },
  tp_label_fair: { en: 'fair' },
  tp_label_poor: { en: 'poor' },
  tp_pitch: { en: 'Pitch {pct}%' },
  tp_timing: { en: 'Timing {pct}%' },
  tp_no_score: { en: 'No score for this take.' },
  tp_take: { en: 'Your take' },
  tp_sign_in_needed: { en: 'Sign in to score this take.' },
  tp_dictation_placeholder: { en: 'Type what you hear (Enter to check, Shift+Enter for a new line)' },
  tp_dictation_check: { en: 'Check' },
  tp_dictation_accuracy: { en: 'Accuracy {pct}%' },
  tp_dictation_earlier: { en: 'Earlier attempts' },

  pm_pronunciation: { en: 'Scoring' },
  pm_practice: { en: 'Practice' },
  pm_dictation: { en: 'Dictation' },

  is_error: { en: 'Instant shadowing error:' },
  is_voice_chat: { en: 'Voice chat is using the microphone' },
  is_mic_denied: { en: 'Microphone access was denied' },
  is_headphones: { en: 'Headphones recommended — speaker audio can leak into the mic and skew scores.' },
  is_save_failed: { en: 'Failed to save shadowing attempt' },
  is_reference: { en: 'Reference' },
  is_you_said: { en: 'You said' },
  is_xp: { en: '+{n} XP' },
  is_phase: { en: 'Instant shadowing: {phase}' },
  is_toggle: { en: 'Instant shadowing' },

  tp_chip_scores: { en: 'Acc {accuracy} · Flu {fluency} · Comp {completeness}' },
  tp_chip_start: { en: 'Start test (⌘/Ctrl+T)' },
});

registerMessages({
  pl_hud_test_need_mode_hint: { en: 'Use a mode button on the video: scoring, practice, or dictation' },
  pl_hud_no_subtitle: { en: 'No subtitle to play' },
  pl_hud_instant_on: { en: 'Instant shadowing on' },
  pl_hud_instant_off: { en: 'Instant shadowing off' },
});
