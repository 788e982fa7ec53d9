import { describe, expect, it } from 'vitest';
import { friendScope, isoWeekKey, lastWeekKey, markAt, memberWeeklyXp, outcomeLine, sortCohort } from './leaderboardRules';

describe('week keys', () => {
  it.each([
    ['2025-12-29', '2026-W01'], // a Monday whose Thursday is in the new year
    ['2027-01-01', '2026-W53'], // a Friday of the old year's last week
    ['2026-01-04', '2026-W01'], // Sunday ends the week
    ['2026-01-05', '2026-W02'],
    ['2021-01-03', '2020-W53'],
    ['2024-12-30', '2025-W01'],
  ])('%s is %s', (day, key) => {
    expect(isoWeekKey(Date.parse(`${day}T23:59:00Z`))).toBe(key);
    expect(isoWeekKey(Date.parse(`${day}T00:00:00Z`))).toBe(key);
  });

  it('last week is the week of the date seven days earlier', () => {
    expect(lastWeekKey(Date.parse('2026-01-05T12:00:00Z'))).toBe('2026-W01');
    expect(lastWeekKey(Date.parse('2026-01-01T12:00:00Z'))).toBe('2025-W52');
  });
});

const marks = (n: number, tier: number) => Array.from({ length: n }, (_, i) => markAt(i, n, tier));

describe('league marks', () => {
  it.each([
    ['tier 1, 7 members: first 3 up, last 2 down', 7, 1, ['promote', 'promote', 'promote', null, null, 'demote', 'demote']],
    ['the top tier marks nobody', 5, 4, [null, null, null, null, null]],
    ['tier 0 with one member promotes it and demotes none', 1, 0, ['promote']],
    ['tier 0 never demotes', 4, 0, ['promote', 'promote', null, null]],
    ['10 members: exactly 3 up and 2 down', 10, 2, ['promote', 'promote', 'promote', null, null, null, null, null, 'demote', 'demote']],
    ['one member of a middle tier is promoted, not also demoted', 1, 3, ['promote']],
  ])('%s', (_name, n, tier, expected) => {
    expect(marks(n, tier)).toEqual(expected);
  });
});

describe('league outcome and cohort order', () => {
  it.each([
    ['promoted', 0, 'lb_outcome_promoted', 1],
    ['promoted', 4, 'lb_outcome_promoted', 4],
    ['demoted', 0, 'lb_outcome_demoted', 0],
    ['demoted', 3, 'lb_outcome_demoted', 2],
    ['stayed', 2, 'lb_outcome_stayed', 2],
  ] as const)('%s from tier %i reads %s with tier %i', (outcome, last, key, tier) => {
    expect(outcomeLine(outcome, last)).toEqual({ key, tier });
  });

  it('counts statistics of another week as 0 and orders by experience, then user id', () => {
    const week = '2026-W51';
    const rows = [
      { uid: 'c', weeklyXp: memberWeeklyXp({ weekly_xp: 90, week_key: '2026-W50' }, week) },
      { uid: 'b', weeklyXp: memberWeeklyXp({ weekly_xp: 10, week_key: week }, week) },
      { uid: 'a', weeklyXp: memberWeeklyXp({ weekly_xp: 10, week_key: week }, week) },
      { uid: 'd', weeklyXp: memberWeeklyXp(null, week) },
    ];
    expect(sortCohort(rows).map((r) => `${r.uid}${r.weeklyXp}`)).toEqual(['a10', 'b10', 'c0', 'd0']);
  });
});

describe('friends', () => {
  const ids = (n: number) => Array.from({ length: n }, (_, i) => `f${i}`);
  it.each([
    [0, false, 0],
    [149, false, 150],
    [150, true, 151],
  ])('%i follows: capped %s, %i learners on the board', (n, capped, count) => {
    const scope = friendScope('me', ids(n));
    expect(scope.capped).toBe(capped);
    expect(scope.ids).toHaveLength(count);
    if (count) expect(scope.ids[0]).toBe('me');
  });
});
