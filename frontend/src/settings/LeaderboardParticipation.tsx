// The General section's "Leaderboard participation" checkbox: hidden until the stored choice is
// read, then opting in or out through the leaderboard synchronisation.
import { useEffect, useState } from 'react';
import { leaderboardSync } from '../companions/leaderboardService';
import { registerMessages } from '../i18n/messages';
import { useT } from '../i18n/useT';

registerMessages({
  settings_leaderboard: { en: 'Leaderboard participation' },
  settings_leaderboard_hint: { en: 'Publish your level, XP, badge count and streak to the public leaderboard. Turning this off removes your entry.' },
});

export function LeaderboardParticipation() {
  const tr = useT();
  const [on, setOn] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    void leaderboardSync.isOptedIn().then((v) => live && setOn(v));
    return () => {
      live = false;
    };
  }, []);
  if (on === null) return null;
  const change = async (next: boolean) => {
    setBusy(true);
    const stored = next ? await leaderboardSync.optIn() : await leaderboardSync.optOut();
    setBusy(false);
    if (stored) setOn(next);
  };
  return (
    <label className="settings-check">
      <input type="checkbox" checked={on} disabled={busy} onChange={(e) => void change(e.target.checked)} data-testid="settings-leaderboard" />
      <span>
        {tr('settings_leaderboard')}
        <span className="muted"> — {tr('settings_leaderboard_hint')}</span>
      </span>
    </label>
  );
}
