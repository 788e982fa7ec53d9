// The General section's "Leaderboard participation" checkbox: hidden until the stored choice is
// read, then opting in or out through the leaderboard synchronisation.
import { useEffect, useState } from 'react';
import { leaderboardSync } from '../companions/leaderboardService';
import { registerMessages } from '../i18n/messages';
import { useT } from '../i18n/useT';

registerMessages({
  settings_leaderboard: { en: 'Leaderboard participation', ko: '순위표 참여', zh: '参与排行榜', ja: 'ランキングへの参加', it: 'Partecipazione alla classifica' },
  settings_leaderboard_hint: { en: 'Publish your level, XP, badge count and streak to the public leaderboard. Turning this off removes your entry.', ko: '레벨, XP, 배지 수, 연속 학습을 공개 순위표에 게시해요. 끄면 순위표에서 내 항목이 삭제돼요.', zh: '将你的等级、XP、徽章数量和连续学习天数公开到排行榜。关闭后将移除你的排行榜记录。', ja: 'レベル、XP、バッジ数、連続学習日数を公開ランキングに掲載します。オフにするとあなたの掲載は削除されます。', it: 'Pubblica nella classifica pubblica il tuo livello, gli XP, il numero di badge e la serie. Se la disattivi, la tua voce viene rimossa.' },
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
