import { expect, it } from 'vitest';
import { MESSAGES_IT, registerMessages } from './messages';
import { fill, t } from './t';

it('shows each language its own text, and the English one where a text is missing', () => {
  registerMessages({
    test_greet: { en: 'Hi {name}, {name}', ko: '안녕 {name}', it: 'Ciao {name}' },
    test_only_en: { en: 'English' },
    test_brand: { en: 'Vellumora', ko: 'Vellumora', zh: 'Vellumora', ja: 'Vellumora', it: 'Vellumora', same: true },
  });
  expect(t('ko', 'test_greet', { name: 'A' })).toBe('안녕 A');
  expect(t('ja', 'test_greet', { name: 'A' })).toBe('Hi A, {name}');
  expect(t('zh', 'test_greet')).toBe('Hi {name}, {name}');
  expect(t('it', 'test_greet', { name: 'A' })).toBe('Ciao A');
  expect(t('en', 'test_greet', { name: 'A' })).toBe('Hi A, {name}');
  for (const lang of ['ko', 'zh', 'ja', 'it'] as const) expect(t(lang, 'test_only_en')).toBe('English');
  expect(t('it', 'test_brand')).toBe('Vellumora');
  expect(t('en', 'no_such_key')).toBe('no_such_key');
  expect(t('ko', 'no_such_key')).toBe('no_such_key');
  expect(fill('{n} of {total}', { n: 3, total: 9 })).toBe('3 of 9');
});

it('keeps Italian in its own table, and a row registered again replaces every language', () => {
  registerMessages({ test_swap: { en: 'One', it: 'Uno' } });
  expect(MESSAGES_IT.test_swap).toBe('Uno');
  registerMessages({ test_swap: { en: 'Two' } });
  expect(t('it', 'test_swap')).toBe('Two');
  expect(MESSAGES_IT.test_swap).toBeUndefined();
});
