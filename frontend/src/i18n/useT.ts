import { useCallback } from 'react';
import { useApp } from '../store';
import { plural, t } from './t';

export function useT() {
  const lang = useApp((s) => s.uiLang);
  return useCallback((key: string, vars?: Record<string, string | number>) => t(lang, key, vars), [lang]);
}

// `plural` in the interface language: (key, count, vars).
export function usePlural() {
  const lang = useApp((s) => s.uiLang);
  return useCallback((key: string, n: number, vars?: Record<string, string | number>) => plural(lang, key, n, vars), [lang]);
}
