import { useCallback } from 'react';
import { useApp } from '../store';
import { t } from './t';

export function useT() {
  const lang = useApp((s) => s.uiLang);
  return useCallback((key: string, vars?: Record<string, string | number>) => t(lang, key, vars), [lang]);
}
