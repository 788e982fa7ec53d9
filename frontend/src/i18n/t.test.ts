import { expect, it } from 'vitest';
import { registerMessages } from './messages';
import { fill, t } from './t';

it('falls back to English per language and fills the first occurrence of a placeholder', () => {
  registerMessages({ test_greet: { en: 'Hi {name}, {name}', ko: '안녕 {name}' }, test_only_en: { en: 'English' } }, { test_greet: 'Ciao {name}' });
  expect(t('ko', 'test_greet', { name: 'A' })).toBe('안녕 A');
  expect(t('ja', 'test_greet', { name: 'A' })).toBe('Hi A, {name}');
  expect(t('it', 'test_greet', { name: 'A' })).toBe('Ciao A');
  expect(t('it', 'test_only_en')).toBe('English');
  expect(t('ko', 'test_only_en')).toBe('English');
  expect(t('en', 'no_such_key')).toBe('no_such_key');
  expect(fill('{n} of {total}', { n: 3, total: 9 })).toBe('3 of 9');
});
