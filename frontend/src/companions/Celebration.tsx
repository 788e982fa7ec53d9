// The celebration overlay: the head of the store's celebration queue with falling confetti (only
// the message under reduced motion). "Nice!" or Escape acknowledges the item once and shows the next.
import { useRef, type CSSProperties } from 'react';
import { Modal } from '../shared/Modal';
import { formatNumber } from '../i18n/format';
import { useT } from '../i18n/useT';
import { appStore, useApp } from '../store';
import type { CelebrationItem } from '../store/types';
import { badgeFamily, CONFETTI } from './confetti';
import './messages';

function reducedMotion(): boolean {
  try {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

// Marks the item as celebrated where the back end keeps it, then takes it off the queue.
export async function acknowledge(item: CelebrationItem): Promise<void> {
  const s = appStore.getState();
  s.dequeueCelebration();
  try {
    if (item.kind === 'badge') await s.markCelebrated([item.id]);
    else if (item.kind === 'intro') await s.markCelebrated(item.ids);
    else if (item.kind === 'daily_complete') await s.markDailyCompleteCelebrated(item.day);
  } catch (e) {
    console.warn('celebration acknowledgement failed:', e);
  }
}

export function CelebrationOverlay() {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const item = useApp((s) => s.celebrationQueue[0] ?? null);
  const acknowledged = useRef<CelebrationItem | null>(null);
  if (!item) return null;
  const done = () => {
    if (acknowledged.current === item) return;
    acknowledged.current = item;
    void acknowledge(item);
  };

  let title = '';
  let lines: string[] = [];
  let badges: string[] = [];
  if (item.kind === 'level') {
    title = tr('celebration_level', { n: item.level });
  } else if (item.kind === 'intro') {
    title = tr('celebration_intro_title');
    lines = [tr('celebration_intro_body')];
    badges = item.ids;
  } else if (item.kind === 'daily_complete') {
    title = tr('celebration_daily_title');
    lines = [tr('celebration_daily_bonus', { xp: formatNumber(lang, item.xp) })];
    if (item.freeze === 'granted') lines.push(tr('celebration_freeze_granted'));
    else if (item.freeze === 'full') lines.push(tr('celebration_freeze_full'));
  } else {
    title = tr('celebration_badge_title');
    lines = [tr(`badge_${item.id}_name`), tr(`badge_${item.id}_desc`)];
    badges = [item.id];
  }

  return (
    <Modal onClose={done} label={title} className="celebration" testId="celebration">
      {!reducedMotion() && (
        <div className="confetti" aria-hidden="true">
          {CONFETTI.map((p, n) => (
            <span
              key={n}
              className="confetti-piece"
              style={
                {
                  left: `${p.leftPercent}%`,
                  background: `hsl(${p.hue}deg 85% 60%)`,
                  animationDelay: `${p.delaySec}s`,
                  '--drift': `${p.driftPx}px`,
                  '--fall': `${p.fallPercent}vh`,
                  '--turn': `${p.turnDeg}deg`,
                } as CSSProperties
              }
            />
          ))}
        </div>
      )}
      <h2>{title}</h2>
      {badges.length > 0 && (
        <ul className="celebration-badges">
          {badges.map((id) => (
            <li key={id} className={`badge-icon badge-${badgeFamily(id)}`} title={tr(`badge_${id}_name`)} />
          ))}
        </ul>
      )}
      {lines.map((l, i) => (
        <p key={i}>{l}</p>
      ))}
      <div className="dialog-actions">
        <button type="button" className="primary" onClick={done} data-testid="celebration-nice">
          {tr('celebration_nice')}
        </button>
      </div>
    </Modal>
  );
}
