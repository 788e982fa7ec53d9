// Texts of the dashboard.
import { registerMessages } from '../../i18n/messages';

registerMessages({
  dash_tab_overview: { en: 'Overview' },
  dash_range_30: { en: '30d' },
  dash_range_90: { en: '90d' },
  dash_range_365: { en: '1y' },
  dash_empty: { en: 'No practice activity yet — start a session to see your progress here.' },
  dash_go_study: { en: 'Card Study' },
  dash_streak: { en: 'Day streak' },
  dash_best_streak: { en: 'Best streak' },
  dash_today: { en: 'Today' },
  dash_total: { en: 'Practice events' },
  dash_vocab_reviews: { en: 'Card reviews' },
  dash_shadow_reviews: { en: 'Shadowing reviews' },
  dash_pron: { en: 'Pronunciation attempts' },
  dash_dictation: { en: 'Dictations' },
  dash_avg_pron: { en: 'Average pronunciation' },
  dash_activity: { en: 'Activity' },
  dash_day_count: { en: '{day}: {count}' },
  dash_load_failed: { en: 'Loading the dashboard failed: {error}' },
});
