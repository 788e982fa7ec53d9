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

// The text of `key` for the count `n`: the row's text for exactly one where `n` is 1 and the row
// has one for the language (whatever the language's rules say of 1), else the row's singular
// where the language's rules put `n` in "one", else the row's own text. Every text that counts
// goes through here, so that no view picks a form by the English rule.
export function plural(lang: UiLang, key: string, n: number, vars?: Record<string, string | number>): string {
  const row = MESSAGES[key];
  const form = (n === 1 ? row?.exactly1?.[lang] : undefined) ?? (pluralCategory(lang, n) === 'one' ? row?.one?.[lang] : undefined);
  if (form === undefined) return t(lang, key, vars);
  return vars ? fill(form, vars) : form;
}

// A text of `key`, or with `count` its form for that many: what every translator of the page
// answers.
export function translate(lang: UiLang, key: string, vars?: Record<string, string | number>, count?: number): string {
  return count === undefined ? t(lang, key, vars) : plural(lang, key, count, vars);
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
