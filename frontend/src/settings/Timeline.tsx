// The timeline's month calendar: days with assessments and facts marked, one day's events below.
import { useMemo, useState } from 'react';
import { formatDate, weekdayName } from '../i18n/format';
import { usePlural, useT } from '../i18n/useT';
import { useApp } from '../store';
import type { LevelEntry } from '../shared/levelAssessment';
import { dayKey, monthCells, openingDay, timelineEvents, weekStart, type Fact, type TimelineEvent } from './timeline';
import './messages';

const localToday = () => {
  const d = new Date();
  return dayKey(d.getFullYear(), d.getMonth(), d.getDate());
};

export function Timeline({ history, facts }: { history: LevelEntry[]; facts: Fact[] }) {
  const tr = useT();
  const counted = usePlural();
  const uiLang = useApp((s) => s.uiLang);
  const days = useMemo(() => timelineEvents(history, facts), [history, facts]);
  const [chosen, setChosen] = useState(() => openingDay(days, localToday()));
  const [view, setView] = useState(() => ({ y: Number(chosen.slice(0, 4)), m: Number(chosen.slice(5, 7)) - 1 }));
  const start = weekStart(uiLang);
  const cells = monthCells(view.y, view.m, start);
  const shift = (by: number) => setView(({ y, m }) => ({ y: m + by < 0 ? y - 1 : m + by > 11 ? y + 1 : y, m: (m + by + 12) % 12 }));
  const weekdays = Array.from({ length: 7 }, (_, i) => weekdayName(uiLang, i + start, 'narrow'));
  const mark = (events: TimelineEvent[]) => {
    const facts = events.filter((e) => e.kind === 'fact').length;
    const level = events.find((e) => e.kind !== 'fact');
    const parts: string[] = [];
    if (level) parts.push(tr(level.kind === 'level-up' ? 'settings_timeline_up' : 'settings_timeline_checked'));
    if (facts) parts.push(counted('settings_timeline_facts', facts, { n: facts }));
    return parts.join(', ');
  };
  const text = (e: TimelineEvent) =>
    e.kind === 'level-up'
      ? tr('settings_timeline_up_text', { level: e.level, prev: e.prev })
      : e.kind === 'level-checked'
        ? tr('settings_timeline_checked_text', { level: e.level })
        : e.text;
  const chosenEvents = days.get(chosen) ?? [];
  const title = formatDate(uiLang, new Date(view.y, view.m, 1), 'monthYear');
  return (
    <div className="settings-field" data-testid="settings-timeline">
      <div className="settings-row">
        <strong>{title}</strong>
        <span className="settings-row-start">
          <button type="button" onClick={() => shift(-1)} aria-label={tr('settings_timeline_prev')}>
            ‹
          </button>
          <button
            type="button"
            onClick={() => {
              const today = localToday();
              setChosen(today);
              setView({ y: Number(today.slice(0, 4)), m: Number(today.slice(5, 7)) - 1 });
            }}
          >
            {tr('settings_timeline_today')}
          </button>
          <button type="button" onClick={() => shift(1)} aria-label={tr('settings_timeline_next')}>
            ›
          </button>
        </span>
      </div>
      <div className="timeline-grid" role="grid">
        {weekdays.map((w, i) => (
          <span key={`w${i}`} className="muted timeline-weekday">
            {w}
          </span>
        ))}
        {cells.map((day, i) =>
          day === null ? (
            <span key={`e${i}`} />
          ) : (
            <button
              key={day}
              type="button"
              className={`timeline-day${day === chosen ? ' active' : ''}${days.has(day) ? ' marked' : ''}`}
              aria-pressed={day === chosen}
              title={days.has(day) ? mark(days.get(day)!) : undefined}
              onClick={() => setChosen(day)}
              data-testid={`timeline-day-${day}`}
            >
              {Number(day.slice(8))}
            </button>
          ),
        )}
      </div>
      <ul className="settings-history" data-testid="settings-timeline-events">
        {chosenEvents.length === 0 ? <li>{tr('settings_timeline_nothing')}</li> : chosenEvents.map((e, i) => <li key={i}>{text(e)}</li>)}
      </ul>
    </div>
  );
}
