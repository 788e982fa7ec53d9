// Texts of sentence mining.
import { registerMessages } from '../../../i18n/messages';

registerMessages({
  mine_open: { en: 'Add to sentence mining', ko: '문장 수집에 추가', zh: '加入句子收集', ja: '文の収集に追加', it: 'Aggiungi alla raccolta di frasi' },
  mine_target: { en: 'Line to practise', ko: '연습할 줄', zh: '要练习的字幕行', ja: '練習する行', it: 'Battuta da esercitare' },
  mine_context: { en: 'The other lines stay as context audio.', ko: '나머지 줄은 맥락 오디오로 남아요.', zh: '其他字幕行将作为上下文音频保留。', ja: 'ほかの行は前後の文脈の音声として残ります。', it: 'Le altre battute restano come audio di contesto.' },
  mine_kinds: { en: 'Card kinds', ko: '카드 종류', zh: '卡片种类', ja: 'カードの種類', it: 'Tipi di scheda' },
  mine_kind_shadowing: { en: 'Shadowing', ko: '섀도잉', zh: '跟读', ja: 'シャドーイング', it: 'Shadowing', same: ['it'] },
  mine_kind_dictation: { en: 'Dictation', ko: '받아쓰기', zh: '听写', ja: 'ディクテーション', it: 'Dettato' },
  mine_create: { en: 'Create card', ko: '카드 만들기', zh: '创建卡片', ja: 'カードを作成', it: 'Crea scheda' },
  mine_creating: { en: 'Creating the card…', ko: '카드를 만드는 중…', zh: '正在创建卡片…', ja: 'カードを作成中…', it: 'Creazione della scheda…' },
  mine_done: { en: 'Card created — added to Card Study', ko: '카드를 만들어 카드 학습에 추가했어요', zh: '卡片已创建，并已添加到卡片学习', ja: 'カードを作成し、カード学習に追加しました', it: 'Scheda creata e aggiunta a Studio schede' },
  mine_failed: { en: 'The card could not be created: {error}', ko: '카드를 만들지 못했어요: {error}', zh: '无法创建卡片：{error}', ja: 'カードを作成できませんでした：{error}', it: 'Impossibile creare la scheda: {error}' },
});
