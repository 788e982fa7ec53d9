import { useCallback } from 'react';
import { appStore, useApp } from '../store';
import { plural, t } from './t';

export type Translate = (key: string, vars?: Record<string, string | number>) => string;

export function useT(): Translate {
  const lang = useApp((s) => s.uiLang);
  return useCallback((key: string, vars?: Record<string, string | number>) => t(lang, key, vars), [lang]);
}

// `plural` in the interface language: (key, count, vars).
export function usePlural() {
  const lang = useApp((s) => s.uiLang);
  return useCallback((key: string, n: number, vars?: Record<string, string | number>) => plural(lang, key, n, vars), [lang]);
}

// A text in the language chosen when it is asked for: for handlers and loaders made once, which
// outlive the render that made them.
export const trNow: Translate = (key, vars) => t(appStore.getState().uiLang, key, vars);
