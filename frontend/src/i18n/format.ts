// Dates, numbers and durations as the interface language writes them, through `Intl`. Every view
// formats with these rather than by hand, so a weekday, a decimal comma or a month name follows
// the learner's choice the moment it changes.
import { isUiLang, type UiLang } from './languages';

const LOCALES: Record<UiLang, string> = { en: 'en', ko: 'ko', zh: 'zh-CN', ja: 'ja', it: 'it' };

// The locale of an interface language; anything else formats as English.
export const localeOf = (lang: string): string => (isUiLang(lang) ? LOCALES[lang] : 'en');

// Formatters are costly to make and pure once made: one per locale and set of options.
const numberFormats = new Map<string, Intl.NumberFormat>();
const dateFormats = new Map<string, Intl.DateTimeFormat>();

function numberFormat(lang: string, options: Intl.NumberFormatOptions): Intl.NumberFormat {
  const id = `${localeOf(lang)} ${JSON.stringify(options)}`;
  let f = numberFormats.get(id);
  if (!f) numberFormats.set(id, (f = new Intl.NumberFormat(localeOf(lang), options)));
  return f;
}

function dateFormat(lang: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const id = `${localeOf(lang)} ${JSON.stringify(options)}`;
  let f = dateFormats.get(id);
  if (!f) dateFormats.set(id, (f = new Intl.DateTimeFormat(localeOf(lang), options)));
  return f;
}

// A number with the language's digit grouping and decimal mark: `digits` fixes the decimals as
// `toFixed` would (1.5 with 2 → "1.50", Italian "1,50"); without it, at most `maxDigits` (3).
export function formatNumber(lang: string, value: number, digits?: number, maxDigits = 3): string {
  if (!Number.isFinite(value)) return String(value);
  const options: Intl.NumberFormatOptions =
    digits === undefined ? { maximumFractionDigits: maxDigits } : { minimumFractionDigits: digits, maximumFractionDigits: digits };
  return numberFormat(lang, options).format(value);
}

// A byte count in the largest binary unit below it, one decimal above bytes: "512 B", "1.5 MB"
// ("1,5 MB" in Italian). Unit symbols are the same in every language.
export function formatBytes(lang: string, bytes: number): string {
  if (!(bytes > 0)) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let v = bytes;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i += 1;
  }
  return i === 0 ? `${formatNumber(lang, v, 0)} B` : `${formatNumber(lang, v, 1)} ${units[i]}`;
}

export type DateStyle =
  | 'date' // May 3, 2024
  | 'dayMonth' // May 3
  | 'dateTime' // May 3, 2024, 2:05 PM
  | 'time' // 02:05 PM
  | 'monthYear' // May 2024
  | 'year' // 2024
  | 'weekday' // Friday
  | 'weekdayShort'; // Fri

const DATE_STYLES: Record<DateStyle, Intl.DateTimeFormatOptions> = {
  date: { year: 'numeric', month: 'short', day: 'numeric' },
  dayMonth: { month: 'short', day: 'numeric' },
  dateTime: { dateStyle: 'medium', timeStyle: 'short' },
  time: { hour: '2-digit', minute: '2-digit' },
  monthYear: { year: 'numeric', month: 'long' },
  year: { year: 'numeric' },
  weekday: { weekday: 'long' },
  weekdayShort: { weekday: 'short' },
};

// A moment (milliseconds since 1970 or a Date), or a calendar day written "YYYY-MM-DD", which is
// read as that day on the learner's clock rather than as midnight in UTC. Text that is not such
// a day is shown as it is.
export function formatDate(lang: string, when: number | Date | string, style: DateStyle): string {
  let at: Date;
  if (typeof when === 'string') {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(when);
    if (!m) return when;
    at = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  } else at = when instanceof Date ? when : new Date(when);
  if (Number.isNaN(at.getTime())) return '';
  return dateFormat(lang, DATE_STYLES[style]).format(at);
}

// The name of a weekday, 0 = Sunday: "Monday", or "M" narrow for a calendar's head.
export function weekdayName(lang: string, day: number, width: 'long' | 'short' | 'narrow' = 'long'): string {
  // 1 January 2023 was a Sunday.
  return dateFormat(lang, { weekday: width }).format(new Date(2023, 0, 1 + (((day % 7) + 7) % 7)));
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const MONTH = 30 * DAY;
const YEAR = 365 * DAY;

type Unit = 'minute' | 'hour' | 'day' | 'month' | 'year';
// English keeps the short letters the rating buttons have always had.
const EN_LETTERS: Record<Unit, string> = { minute: 'm', hour: 'h', day: 'd', month: 'mo', year: 'y' };

// A quantity with its unit as the language writes it short; Japanese sets no space between the
// number and its kanji ("10分", not "10 分").
function withUnit(lang: string, n: number, unit: Unit | 'second'): string {
  const text = numberFormat(lang, { style: 'unit', unit, unitDisplay: 'short', maximumFractionDigits: 1 }).format(n);
  return localeOf(lang) === 'ja' ? text.replace(/(\d) (?=[\u3040-\u30ff\u4e00-\u9fff])/g, '$1') : text;
}

const amount = (lang: string, n: number, unit: Unit): string =>
  localeOf(lang) === 'en' ? `${n}${EN_LETTERS[unit]}` : withUnit(lang, n, unit);

// A review interval, short: "<1m", "10m", "3h", "7d", "2mo", "1.5y" in English, and the
// language's own units elsewhere ("10분", "3小时", "7 giorni").
export function formatInterval(lang: string, ms: number): string {
  if (!Number.isFinite(ms) || ms < MINUTE) return `<${amount(lang, 1, 'minute')}`;
  if (ms < HOUR) return amount(lang, Math.round(ms / MINUTE), 'minute');
  if (ms < DAY) return amount(lang, Math.round(ms / HOUR), 'hour');
  if (ms < MONTH) return amount(lang, Math.round(ms / DAY), 'day');
  if (ms < YEAR) return amount(lang, Math.round(ms / MONTH), 'month');
  const y = ms / YEAR;
  return amount(lang, y < 10 ? Math.round(y * 10) / 10 : Math.round(y), 'year');
}

// How long something has run: "12s", "1m 05s" in English; "12초", "1분 5초" elsewhere.
export function formatElapsed(lang: string, secs: number): string {
  const whole = Math.max(0, Math.floor(secs));
  const m = Math.floor(whole / 60);
  const s = whole % 60;
  if (localeOf(lang) === 'en') return m ? `${m}m ${String(s).padStart(2, '0')}s` : `${s}s`;
  return m ? `${withUnit(lang, m, 'minute')} ${withUnit(lang, s, 'second')}` : withUnit(lang, s, 'second');
}

const languageNames = new Map<string, Intl.DisplayNames>();

// The name of a language, given by its code ("ko", "pt-BR"), as the interface language writes it:
// "Korean", "coreano", "한국어". A code the platform has no name for shows as it is written.
export function languageName(lang: string, code: string): string {
  const locale = localeOf(lang);
  let names = languageNames.get(locale);
  if (!names) languageNames.set(locale, (names = new Intl.DisplayNames([locale], { type: 'language', fallback: 'code' })));
  try {
    return names.of(code) ?? code;
  } catch {
    // Not a well-formed code at all.
    return code;
  }
}

const DAY_MS = 24 * 60 * 60 * 1000;

// When something was last touched, by whole days since: the time today, `yesterday` (the
// catalogue's word), the weekday within a week, else the month and day. A time ahead of the clock
// counts as today.
export function relativeDayLabel(lang: string, time: number, yesterday: string, now: number = Date.now()): string {
  const days = Math.max(0, Math.floor((now - time) / DAY_MS));
  if (days === 0) return formatDate(lang, time, 'time');
  if (days === 1) return yesterday;
  if (days < 7) return formatDate(lang, time, 'weekdayShort');
  return formatDate(lang, time, 'dayMonth');
}
