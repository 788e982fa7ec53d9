import { useEffect } from 'react';
import { useApp } from '../store';
import { localeOf } from './format';

// The page says which language it is written in, as the learner chose it: screen readers speak
// it in that language, and the web view picks each script's font by it (Chinese and Japanese
// draw some of the same characters differently).
export function useDocumentLang(): void {
  const lang = useApp((s) => s.uiLang);
  useEffect(() => {
    document.documentElement.lang = localeOf(lang);
  }, [lang]);
}
