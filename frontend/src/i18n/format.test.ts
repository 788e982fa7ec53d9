// The shared formats in each interface language: what a learner reads beside the catalogue's
// texts, from the language's own calendar and number conventions.
import { describe, expect, it } from 'vitest';
import { formatBytes, formatDate, formatElapsed, formatInterval, formatNumber, localeOf, relativeDayLabel, weekdayName } from './format';

// Friday 3 May 2024, 14:05 on the learner's clock.
const AT = new Date(2024, 4, 3, 14, 5).getTime();
const MIN = 60_000;
const DAY = 24 * 60 * MIN;

describe('formats follow the interface language', () => {
  it.each([
    // lang, number 12345.678 to 1 place, weekday, short date, month and year, interval 10 min, 7 days
    ['en', '12,345.7', 'Friday', 'May 3, 2024', 'May 2024', '10m', '7d'],
    ['ko', '12,345.7', '금요일', '2024년 5월 3일', '2024년 5월', '10분', '7일'],
    ['zh', '12,345.7', '星期五', '2024年5月3日', '2024年5月', '10分钟', '7天'],
    ['ja', '12,345.7', '金曜日', '2024年5月3日', '2024年5月', '10分', '7日'],
    ['it', '12.345,7', 'venerdì', '3 mag 2024', 'maggio 2024', '10 min', '7 giorni'],
  ])('%s', (lang, number, weekday, date, month, interval, week) => {
    expect(formatNumber(lang, 12345.678, 1)).toBe(number);
    expect(weekdayName(lang, 5)).toBe(weekday);
    expect(formatDate(lang, AT, 'weekday')).toBe(weekday);
    expect(formatDate(lang, AT, 'date')).toBe(date);
    expect(formatDate(lang, '2024-05-03', 'date')).toBe(date);
    expect(formatDate(lang, AT, 'monthYear')).toBe(month);
    expect(formatInterval(lang, 10 * MIN)).toBe(interval);
    expect(formatInterval(lang, 7 * DAY)).toBe(week);
  });

  it('keeps the English interval and elapsed letters, and ranges every unit', () => {
    expect([30_000, 10 * MIN, 3 * 60 * MIN, 7 * DAY, 60 * DAY, 400 * DAY, 4000 * DAY, NaN].map((ms) => formatInterval('en', ms))).toEqual([
      '<1m',
      '10m',
      '3h',
      '7d',
      '2mo',
      '1.1y',
      '11y',
      '<1m',
    ]);
    expect(formatInterval('it', 400 * DAY)).toBe('1,1 anni');
    expect([formatElapsed('en', 12.9), formatElapsed('en', 65), formatElapsed('ko', 65), formatElapsed('ja', 12)]).toEqual(['12s', '1m 05s', '1분 5초', '12秒']);
  });

  it('reads a calendar day on the local clock, and leaves other text as it is', () => {
    // Parsed as UTC midnight, the day would be the day before west of Greenwich.
    expect(formatDate('en', '2024-01-01', 'dayMonth')).toBe('Jan 1');
    expect(formatDate('en', '2024-W05', 'date')).toBe('2024-W05');
    expect(formatDate('en', NaN, 'date')).toBe('');
  });

  it('writes sizes with the language decimal mark, and unknown languages as English', () => {
    expect([formatBytes('en', 0), formatBytes('en', 512), formatBytes('en', 1536 * 1024), formatBytes('it', 1536 * 1024)]).toEqual(['0 B', '512 B', '1.5 MB', '1,5 MB']);
    expect(localeOf('fr')).toBe('en');
    expect(formatNumber('fr', 0.5)).toBe('0.5');
  });

  it('labels a day relative to now: the time, yesterday, the weekday, then the date', () => {
    const label = (lang: string, ago: number) => relativeDayLabel(lang, AT - ago, 'YESTERDAY', AT);
    expect([label('en', 0), label('en', -5 * MIN), label('en', DAY), label('en', 3 * DAY), label('en', 8 * DAY)]).toEqual([
      '02:05 PM',
      '02:10 PM',
      'YESTERDAY',
      'Tue',
      'Apr 25',
    ]);
    expect([label('ja', 3 * DAY), label('it', 8 * DAY)]).toEqual(['火', '25 apr']);
  });
});
