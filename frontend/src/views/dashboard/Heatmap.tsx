// An activity grid of our own: one square per day, in weeks of seven from Sunday.
import { formatDate, formatNumber } from '../../i18n/format';
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import { heatCells } from './rules';

const CELL = 12;
const GAP = 2;

export function Heatmap({ days, range, label, testId }: { days: { day: string; count: number }[]; range: number; label: string; testId: string }) {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const cells = heatCells(days, range, Date.now());
  const cols = (cells[cells.length - 1]?.col ?? 0) + 1;
  return (
    <svg
      className="dash-heat"
      role="img"
      aria-label={label}
      data-testid={testId}
      width={cols * (CELL + GAP)}
      height={7 * (CELL + GAP)}
      viewBox={`0 0 ${cols * (CELL + GAP)} ${7 * (CELL + GAP)}`}
    >
      {cells.map((c) => (
        <rect key={c.day} x={c.col * (CELL + GAP)} y={c.row * (CELL + GAP)} width={CELL} height={CELL} rx={2} className={`lvl${c.level}`} data-day={c.day}>
          <title>{tr('dash_day_count', { day: formatDate(lang, c.day, 'date'), count: formatNumber(lang, c.count) })}</title>
        </rect>
      ))}
    </svg>
  );
}
