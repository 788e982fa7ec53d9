import { describe, expect, it } from 'vitest';
import { analysisWindow, batchSummary, metricRows } from './analysis';

describe('speech analysis answers', () => {
  it.each([
    [new Date(2026, 11, 19), '2024-12-19', '2026-12-19'],
    [new Date(2028, 1, 29), '2026-02-28', '2028-02-29'],
    [new Date(2026, 0, 1), '2024-01-01', '2026-01-01'],
  ])('the two years up to %s run from %s to %s', (today, start, end) => expect(analysisWindow(today)).toEqual({ start, end }));

  it.each([
    ['week', new Date(2026, 11, 28), '2027-01-03'],
    ['week', new Date(2027, 0, 3), '2027-01-03'],
    ['month', new Date(2028, 1, 10), '2028-02-29'],
    ['month', new Date(2026, 11, 31), '2026-12-31'],
    ['year', new Date(2026, 4, 2), '2026-12-31'],
  ] as const)('for a %s the window of %s runs to the end of its period, %s', (period, today, end) =>
    expect(analysisWindow(today, period).end).toBe(end));

  it('reads the batch summary, with the measured time when the answer has none', () => {
    expect(batchSummary({ processedCount: 1, errorCount: 0, affectedPeriods: 3, durationMs: 12 }, 99)).toEqual({ count: 1, errors: 0, ms: 12 });
    expect(batchSummary({ processedCount: 3, errorCount: 2 }, 40)).toEqual({ count: 3, errors: 2, ms: 40 });
    expect(batchSummary(null, 5)).toEqual({ count: 0, errors: 0, ms: 5 });
  });

  it('reads per-source and period rows in date order and skips rows without a date', () => {
    const rows = metricRows([
      { speechDate: '2026-02-01', tokens: 120, ttr: 0.5, mattr: null, vocdD: 0.6, avgWordLength: 4.5, isReliable: true },
      { ttr: 1 },
      { speechDate: '2026-01-01', tokens: 30, ttr: 0.9, avgSentenceLength: 7, isReliable: false },
      { periodStart: '2025-12-29', totalTokens: 150, ttr: 0.4, mtld: 38.5 },
    ]);
    expect(rows).toEqual([
      { date: '2025-12-29', values: { ttr: 0.4, mtld: 38.5 }, tokens: 150, reliable: null },
      { date: '2026-01-01', values: { ttr: 0.9, sentence_len: 7 }, tokens: 30, reliable: false },
      { date: '2026-02-01', values: { ttr: 0.5, vocd: 0.6, word_len: 4.5 }, tokens: 120, reliable: true },
    ]);
  });
});
