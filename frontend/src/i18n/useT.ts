import { useCallback } from 'react';
import { appStore, useApp } from '../store';
import { t } from './t';

export type Translate = (key: string, vars?: Record<string, string | number>) => string;

export function useT(): Translate {
  const lang = useApp((s) => s.uiLang);
  return useCallback((key: string, vars?: Record<string, string | number>) => t(lang, key, vars), [lang]);
}

// A text in the language chosen when it is asked for: for handlers and loaders made once, which
// outlive the render that made them.
export const trNow: Translate = (key, vars) => t(appStore.getState().uiLang, key, vars);
