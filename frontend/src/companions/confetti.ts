// The falling confetti of a celebration: 40 pieces, each with a hue of its own that sets where it
// starts, how it drifts and turns, and how late it starts.
export interface ConfettiPiece {
  hue: number; // degrees
  leftPercent: number; // start, share of the width
  driftPx: number; // sideways
  fallPercent: number; // of the window's height
  turnDeg: number;
  delaySec: number;
}

export const CONFETTI_COUNT = 40;

export function confettiPiece(n: number): ConfettiPiece {
  const hue = (n * 137.5) % 360;
  return {
    hue,
    leftPercent: (hue / 360) * 100,
    driftPx: Math.cos((hue * Math.PI) / 180) * 70,
    fallPercent: 70 + (n % 5) * 8,
    turnDeg: hue * 2,
    delaySec: (n % 10) * 0.08,
  };
}

export const CONFETTI: ConfettiPiece[] = Array.from({ length: CONFETTI_COUNT }, (_, n) => confettiPiece(n));

const FAMILIES: [string, string[]][] = [
  ['streak', ['streak_7', 'streak_30', 'streak_100', 'streak_365']],
  ['watch', ['watch_1h', 'watch_10h', 'watch_50h']],
  ['reviews', ['reviews_100', 'reviews_1k', 'reviews_5k']],
  ['pron', ['pron_10', 'pron_100', 'pron_1k']],
  ['dictation', ['dictation_10', 'dictation_100']],
  ['goal_days', ['goal_days_10', 'goal_days_50']],
];

// The icon family of a badge; an unknown badge takes the streak's.
export function badgeFamily(id: string): string {
  return FAMILIES.find(([, ids]) => ids.includes(id))?.[0] ?? 'streak';
}
