import { describe, expect, it } from 'vitest';
import { heatCells, readDashboard } from './rules';

describe('dashboard data', () => {
  it('reads missing or broken fields as nothing', () => {
    const d = readDashboard({ totalEvents: 3, streakDays: 'x', activityHeatmap: [{ day: '2026-01-02', count: 2 }, { count: 1 }, null] });
    expect(d.totalEvents).toBe(3);
    expect(d.streakDays).toBe(0);
    expect(d.avgPronScore).toBeNull();
    expect(d.activityHeatmap).toEqual([{ day: '2026-01-02', count: 2 }]);
  });

  it('lays one cell per day of the range in weeks from Sunday, busiest day at the top level', () => {
    const today = Date.UTC(2026, 11, 19); // a Saturday
    const cells = heatCells([{ day: '2026-12-19', count: 8 }, { day: '2026-12-13', count: 2 }], 30, today);
    expect(cells).toHaveLength(30);
    expect(cells[0].day).toBe('2026-11-20');
    expect(cells.at(-1)).toMatchObject({ day: '2026-12-19', level: 4, row: 6 });
    expect(cells.find((c) => c.day === '2026-12-13')).toMatchObject({ level: 1, row: 0 });
    expect(cells.filter((c) => c.level === 0)).toHaveLength(28);
    expect(cells[0].row).toBe(new Date(Date.UTC(2026, 10, 20)).getUTCDay());
  });
});
