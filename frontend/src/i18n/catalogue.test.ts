import { describe, expect, it } from 'vitest';
import { localeOf } from './format';
import { UI_LANGS, type UiLang } from './languages';
import { MESSAGES, MESSAGES_IT, type MessageRow, type TranslatedLang } from './messages';

// Every module that registers texts, loaded as the page loads it: the catalogue as the window has
// it, not as one file declares it.
const sources = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;
const modules = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx']);
const registering = Object.keys(sources).filter((file) => /\bregisterMessages\(\{/.test(sources[file]) && !file.endsWith('/i18n/messages.ts'));

const LANGS: readonly TranslatedLang[] = ['ko', 'zh', 'ja', 'it'];

const tokens = (text: string) => (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort().join(' ');

function textOf(key: string, row: MessageRow, lang: TranslatedLang): string | undefined {
  return lang === 'it' ? MESSAGES_IT[key] : row[lang];
}

function marked(row: MessageRow, lang: TranslatedLang): boolean {
  return row.same === true || (Array.isArray(row.same) && row.same.includes(lang));
}

// What is wrong with one row, as lines to show: a language missing, placeholders or tokens that
// differ from the English text's, a text equal to the English without the mark, a mark on a text
// that differs.
function rowFaults(key: string, row: MessageRow, text: (lang: TranslatedLang) => string | undefined): string[] {
  const faults: string[] = [];
  for (const lang of LANGS) {
    const t = text(lang);
    if (t === undefined) {
      faults.push(`${key}: no ${lang} text`);
      continue;
    }
    if (tokens(t) !== tokens(row.en)) faults.push(`${key}: ${lang} has ${tokens(t) || 'no placeholders'}, English ${tokens(row.en) || 'none'}`);
    if (t === row.en && !marked(row, lang)) faults.push(`${key}: ${lang} text is the English one without the same-text mark`);
    if (t !== row.en && marked(row, lang)) faults.push(`${key}: marked the same in ${lang}, but its text differs`);
  }
  return faults.concat(singularFaults(key, row));
}

const hasOne = (lang: string) => new Intl.PluralRules(localeOf(lang)).resolvedOptions().pluralCategories.includes('one');

// A row's singular is in each language whose plural rules have "one" and in no other (English
// may leave it out where its text is written with "(s)", which reads right at any count), each
// with the same placeholders, which are the row's or fewer. A row's text for exactly one is in
// every language, with the row's placeholders or fewer; a singular beside it would never show, as
// these languages put only 1 in "one".
function singularFaults(key: string, row: MessageRow): string[] {
  const faults: string[] = [];
  const own = new Set(tokens(row.en).split(' '));
  const within = (text: string) => !tokens(text) || tokens(text).split(' ').every((p) => own.has(p));
  if (row.one) {
    const english = row.one.en ?? row.en;
    if (!within(english)) faults.push(`${key}: the singular has placeholders the text has not`);
    for (const lang of UI_LANGS) {
      const one = row.one[lang];
      const needed = hasOne(lang) && !(lang === 'en' && row.en.includes('(s)'));
      if (one === undefined ? needed : !hasOne(lang)) faults.push(`${key}: ${lang} ${one === undefined ? 'has no singular' : 'has a singular it never shows'}`);
      else if (one !== undefined && tokens(one) !== tokens(english)) faults.push(`${key}: the ${lang} singular has ${tokens(one) || 'no placeholders'}`);
    }
  }
  if (row.exactly1) {
    for (const lang of UI_LANGS) {
      const text = row.exactly1[lang];
      if (text === undefined) faults.push(`${key}: no ${lang} text for exactly one`);
      else if (!within(text)) faults.push(`${key}: the ${lang} text for exactly one has placeholders the text has not`);
    }
    if (row.one) faults.push(`${key}: a singular beside the text for exactly one never shows`);
  }
  return faults;
}

describe('the catalogue', () => {
  it('has every key in every interface language, with the English placeholders', async () => {
    expect(registering.length).toBeGreaterThan(40);
    for (const file of registering) await modules[file]();
    const faults = Object.entries(MESSAGES).flatMap(([key, row]) => rowFaults(key, row, (lang) => textOf(key, row, lang)));
    expect(faults).toEqual([]);
  });

  it('finds each kind of fault in a row', () => {
    const en = 'Delete {n} cards from {deck}?';
    const full = { en, ko: '{deck}에서 카드 {n}장을 삭제할까요?', zh: '从{deck}删除 {n} 张卡片？', ja: '{deck}から{n}枚のカードを削除しますか？', it: 'Eliminare {n} schede da {deck}?' };
    const cases: { row: MessageRow; faults: number }[] = [
      { row: { en, ko: '{deck}에서 카드 {n}장을 삭제할까요?', zh: '从{deck}删除 {n} 张卡片？', ja: '{deck}から{n}枚のカードを削除しますか？', it: 'Eliminare {n} schede da {deck}?' }, faults: 0 },
      { row: { en, ko: '카드 {n}장을 삭제할까요?', zh: '从{deck}删除 {n} 张卡片？', ja: '{deck}から{n}枚のカードを削除しますか？', it: 'Eliminare {n} schede da {deck}?' }, faults: 1 },
      { row: { en, zh: '从{deck}删除 {n} 张卡片？', ja: '{deck}から{n}枚のカードを削除しますか？', it: 'Eliminare {n} schede da {deck}?' }, faults: 1 },
      { row: { en, ko: en, zh: en, ja: en, it: en }, faults: 4 },
      { row: { en, ko: en, zh: en, ja: en, it: en, same: true }, faults: 0 },
      { row: { en, ko: '{deck}에서 카드 {n}장을 삭제할까요?', zh: '从{deck}删除 {n} 张卡片？', ja: en, it: 'Eliminare {n} schede da {deck}?', same: ['ja', 'it'] }, faults: 1 },
      // Singulars: English and Italian have one, the other three never show one.
      { row: { ...full, one: { en: 'Delete {n} card from {deck}?', it: 'Eliminare {n} scheda da {deck}?' } }, faults: 0 },
      { row: { ...full, one: { en: 'Delete the card?', it: 'Eliminare la scheda?' } }, faults: 0 },
      { row: { ...full, one: { en: 'Delete {n} card from {deck}?' } }, faults: 1 },
      { row: { ...full, one: { en: 'Delete {n} card from {deck}?', it: 'Eliminare {n} scheda da {deck}?', ko: '카드 {n}장을 삭제할까요?' } }, faults: 1 },
      { row: { ...full, one: { en: 'Delete {n} card from {deck}?', it: 'Eliminare la scheda?' } }, faults: 1 },
      { row: { ...full, one: { en: 'Delete {card}?', it: 'Eliminare {card}?' } }, faults: 1 },
      // English written with "(s)" needs no singular; without it, it does.
      { row: { ...full, en: 'Delete {n} card(s) from {deck}?', one: { it: 'Eliminare {n} scheda da {deck}?' } }, faults: 0 },
      { row: { ...full, one: { it: 'Eliminare {n} scheda da {deck}?' } }, faults: 1 },
      // A text for exactly one: in every language, within the row's placeholders, alone.
      { row: { ...full, exactly1: { en: 'Delete this card?', ko: '이 카드를 삭제할까요?', zh: '要删除这张卡片吗？', ja: 'このカードを削除しますか？', it: 'Eliminare questa scheda?' } }, faults: 0 },
      { row: { ...full, exactly1: { en: 'Delete this card?', ko: '이 카드를 삭제할까요?', zh: '要删除这张卡片吗？', it: 'Eliminare questa scheda?' } as Record<UiLang, string> }, faults: 1 },
      { row: { ...full, exactly1: { en: 'Delete {card}?', ko: '{card} 삭제?', zh: '删除 {card}？', ja: '{card}を削除？', it: 'Eliminare {card}?' } }, faults: 5 },
      {
        row: { ...full, one: { en: 'Delete {n} card?', it: 'Eliminare {n} scheda?' }, exactly1: { en: 'Delete this card?', ko: '이 카드를 삭제할까요?', zh: '要删除这张卡片吗？', ja: 'このカードを削除しますか？', it: 'Eliminare questa scheda?' } },
        faults: 1,
      },
    ];
    for (const c of cases) expect(rowFaults('k', c.row, (lang) => c.row[lang]).length, JSON.stringify(c.row)).toBe(c.faults);
  });
});
