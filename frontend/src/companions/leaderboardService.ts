// The page's leaderboard synchronisation, bound to the bridge, the store and the account
// service's tables.
import { accountClient } from '../auth';
import { invoke } from '../bridge/invoke';
import { appStore } from '../store';
import { isoWeekKey } from './leaderboardRules';
import { createLeaderboardSync, type LeaderboardTables } from './leaderboard';

function accountTables(): LeaderboardTables {
  const client = accountClient();
  return {
    async upsertStats(row) {
      const { error } = await client.from('user_stats').upsert(row, { onConflict: 'uid' });
      if (error) throw error;
    },
    async deleteRows(table, uid) {
      const { error } = await client.from(table).delete().eq('uid', uid);
      if (error) throw error;
    },
  };
}

export const leaderboardSync = createLeaderboardSync({
  invoke,
  tables: accountTables,
  uid: () => appStore.getState().authUser?.id ?? null,
  progression: async () => {
    if (!appStore.getState().progression) await appStore.getState().refreshProgression();
    return appStore.getState().progression;
  },
  streak: () => appStore.getState().streak,
  weekKey: isoWeekKey,
});

// At mount: the pending withdrawal first, then a push on every change of the progression.
export function startLeaderboardSync(): () => void {
  void leaderboardSync.reconcile();
  return appStore.subscribe((s, prev) => {
    if (s.progression !== prev.progression && s.progression) void leaderboardSync.push();
  });
}
