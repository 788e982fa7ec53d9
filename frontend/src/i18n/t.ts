import { MESSAGES, MESSAGES_IT } from './messages';
import { localeOf } from './format';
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

const pluralRules = new Map<string, Intl.PluralRules>();

// The plural category of `n` in `lang` ("one", "other", ...), by the language's own rules.
export function pluralCategory(lang: UiLang, n: number): Intl.LDMLPluralRule {
  const locale = localeOf(lang);
  let rules = pluralRules.get(locale);
  if (!rules) pluralRules.set(locale, (rules = new Intl.PluralRules(locale)));
  return rules.select(n);
}

// The text of `key` for the count `n`: the row's singular where the language's rules put `n` in
// "one" and the row has one for the language, else the row's own text. Every text that counts
// goes through here, so that no view picks a form by the English rule.
export function plural(lang: UiLang, key: string, n: number, vars?: Record<string, string | number>): string {
  const one = pluralCategory(lang, n) === 'one' ? MESSAGES[key]?.one?.[lang] : undefined;
  if (one === undefined) return t(lang, key, vars);
  return vars ? fill(one, vars) : one;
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
