import { useCallback } from 'react';
import { appStore, useApp } from '../store';
import { plural, translate } from './t';

type Vars = Record<string, string | number>;

// A text in the interface language; given `count`, the text's form for that many (`plural`).
export type Translate = (key: string, vars?: Vars, count?: number) => string;

export function useT(): Translate {
  const lang = useApp((s) => s.uiLang);
  return useCallback((key: string, vars?: Vars, count?: number) => translate(lang, key, vars, count), [lang]);
}

// `plural` in the interface language: (key, count, vars).
export function usePlural() {
  const lang = useApp((s) => s.uiLang);
  return useCallback((key: string, n: number, vars?: Vars) => plural(lang, key, n, vars), [lang]);
}

// A text in the language chosen when it is asked for: for handlers and loaders made once, which
// outlive the render that made them.
export const trNow: Translate = (key, vars, count) => translate(appStore.getState().uiLang, key, vars, count);
