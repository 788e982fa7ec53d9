import { MESSAGES, MESSAGES_IT } from './messages';
import type { UiLang } from './languages';

// Italian has its own table; every language falls back to English, and an unknown key shows
// itself so a missing text is visible rather than blank.
export function t(lang: UiLang, key: string, vars?: Record<string, string | number>): string {
  const row = MESSAGES[key];
  let text: string;
  if (lang === 'it') text = MESSAGES_IT[key] ?? row?.en ?? key;
  else if (lang === 'en') text = row?.en ?? key;
  else text = row?.[lang] ?? row?.en ?? key;
  return vars ? fill(text, vars) : text;
}

// Plain substitution of the first occurrence of each "{name}".
export function fill(text: string, vars: Record<string, string | number>): string {
  let out = text;
  for (const [name, value] of Object.entries(vars)) {
    const token = `{${name}}`;
    const at = out.indexOf(token);
    if (at >= 0) out = out.slice(0, at) + String(value) + out.slice(at + token.length);
  }
  return out;
}
