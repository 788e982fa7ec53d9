// The learner profile's timeline: which days carry what, the month grid by interface language,
// and choosing a day.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../store';
import { Timeline } from './Timeline';
import { monthCells, openingDay, timelineEvents, weekStart } from './timeline';

const history = [
  { date: '2026-03-02', level: 'B1', rationale: '' },
  { date: '2026-03-09', level: 'B1+', rationale: '' },
  { date: '2026-03-16', level: 'B2', rationale: '' },
  { date: '2026-03-23', level: 'B1', rationale: '' },
];
const facts = [
  { text: 'Works as a nurse', addedAt: '2026-03-16' },
  { text: 'Likes football', addedAt: '2026-03-16' },
  { text: 'Moving to Dublin', addedAt: '2026-04-01' },
];

afterEach(() => {
  cleanup();
  appStore.setState({ uiLang: 'en' });
});

describe('timeline', () => {
  it('a level is up only when it stands above the one before on the A1..C2 scale', () => {
    const days = timelineEvents(history, facts);
    expect(days.get('2026-03-02')).toEqual([{ kind: 'level-checked', level: 'B1' }]);
    expect(days.get('2026-03-09')).toEqual([{ kind: 'level-checked', level: 'B1+' }]);
    expect(days.get('2026-03-16')).toEqual([
      { kind: 'level-up', level: 'B2', prev: 'B1+' },
      { kind: 'fact', text: 'Works as a nurse' },
      { kind: 'fact', text: 'Likes football' },
    ]);
    expect(days.get('2026-03-23')).toEqual([{ kind: 'level-checked', level: 'B1' }]);
    expect(openingDay(days, '2026-12-19')).toBe('2026-04-01');
    expect(openingDay(new Map(), '2026-12-19')).toBe('2026-12-19');
  });

  it.each([
    ['it', 1, 6],
    ['en', 0, 0],
    ['ko', 0, 0],
  ])('%s weeks start on day %d: March 2026 (a Sunday) has %d empty cells first', (lang, start, lead) => {
    expect(weekStart(lang)).toBe(start);
    const cells = monthCells(2026, 2, weekStart(lang));
    expect(cells.findIndex((c) => c !== null)).toBe(lead);
    expect(cells.filter(Boolean)).toHaveLength(31);
  });

  it('opens on the latest day with events, moves by month and lists a chosen day', () => {
    render(<Timeline history={history} facts={facts} />);
    expect(screen.getByTestId('settings-timeline-events').textContent).toBe('Moving to Dublin');
    fireEvent.click(screen.getByLabelText('Previous month'));
    fireEvent.click(screen.getByTestId('timeline-day-2026-03-16'));
    expect([...screen.getByTestId('settings-timeline-events').querySelectorAll('li')].map((l) => l.textContent)).toEqual([
      'Level up: the AI now hears you at B2 (was B1+)',
      'Works as a nurse',
      'Likes football',
    ]);
    expect(screen.getByTestId('timeline-day-2026-03-16').getAttribute('title')).toBe('Level up, 2 facts');
    fireEvent.click(screen.getByTestId('timeline-day-2026-03-17'));
    expect(screen.getByTestId('settings-timeline-events').textContent).toBe('Nothing happened this day.');
    fireEvent.click(screen.getByLabelText('Next month'));
    expect(screen.getByTestId('timeline-day-2026-04-01')).toBeTruthy();
  });
});
