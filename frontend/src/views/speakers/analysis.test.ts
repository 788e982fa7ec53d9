import { describe, expect, it } from 'vitest';
import { analysisWindow, batchSummary, metricRows } from './analysis';

describe('speech analysis answers', () => {
  it.each([
    [new Date(2026, 11, 19), '2024-12-19', '2026-12-19'],
    [new Date(2028, 1, 29), '2026-02-28', '2028-02-29'],
    [new Date(2026, 0, 1), '2024-01-01', '2026-01-01'],
  ])('the two years up to %s run from %s to %s', (today, start, end) => expect(analysisWindow(today)).toEqual({ start, end }));

  it('reads the batch summary, with the measured time when the answer has none', () => {
    expect(batchSummary({ processed: 1, errors: [], elapsed_ms: 12.4 }, 99)).toEqual({ count: 1, errors: 0, ms: 12 });
    expect(batchSummary({ processed: 3, errors: 2 }, 40)).toEqual({ count: 3, errors: 2, ms: 40 });
    expect(batchSummary(null, 5)).toEqual({ count: 0, errors: 0, ms: 5 });
  });

  it('reads metric rows in date order and skips rows without a date', () => {
    const rows = metricRows([
      { date: '2026-02-01', ttr: 0.5, vocd_d: 60, token_count: 120, reliable: true },
      { ttr: 1 },
      { date: '2026-01-01', mattr: 0.7, tokens: 30 },
    ]);
    expect(rows).toEqual([
      { date: '2026-01-01', values: { mattr: 0.7 }, tokens: 30, reliable: false },
      { date: '2026-02-01', values: { ttr: 0.5, vocd: 60 }, tokens: 120, reliable: true },
    ]);
  });
});
