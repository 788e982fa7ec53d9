// A word card whose analysis waits for a language model: the back end keeps it pending with the
// reason it waits (no provider chosen, a provider without its key, no local model), and the
// views say so in words, with where to set one up, instead of "Analyzing…".
import { registerMessages } from '../i18n/messages';
import './settingsPlaces';

registerMessages({
  analysis_waits_for_model: { en: 'Waiting for a language model: choose a provider or download a chat model in {place}. The card is analysed then.', ko: '언어 모델을 기다리는 중이에요: {place}에서 제공업체를 선택하거나 채팅 모델을 내려받으세요. 그러면 카드가 분석돼요.', zh: '正在等待语言模型：请在{place}中选择服务商或下载聊天模型。之后会分析这张卡片。', ja: '言語モデルを待っています。{place}でプロバイダーを選ぶか、チャットモデルをダウンロードしてください。その後カードが分析されます。', it: 'In attesa di un modello linguistico: scegli un provider o scarica un modello di chat in {place}. A quel punto la scheda verrà analizzata.' },
  analysis_retry_answer: { en: 'Retry', ko: '다시 시도', zh: '重试', ja: '再試行', it: 'Riprova' },
});

type Tr = (key: string, vars?: Record<string, string | number>) => string;

// Whether a card's analysis waits for a model: pending with a reason the back end gave.
export const waitsForModel = (state: string | null | undefined, error: string | null | undefined): boolean => state === 'pending' && !!error;

// The line a waiting card shows, naming the place as the settings window names it.
export const analysisWaitText = (tr: Tr): string => tr('analysis_waits_for_model', { place: `${tr('nav_settings')} → ${tr('settings_nav_ai')}` });
