// The level reassessment at start: a week after the last assessment (or when there was none),
// and only while the local model server already runs, the learner's level is assessed again.
// Nothing here starts a server, and a failure stays out of the learner's way.
import type { Invoke } from '../api';
import { apiOf } from '../api';
import { assessLevel } from '../shared/levelAssessment';

export const REASSESS_AFTER_MS = 7 * 24 * 60 * 60 * 1000;

function isDue(last: string | null | undefined, now: Date): boolean {
  if (!last) return true;
  const at = Date.parse(last);
  return !Number.isFinite(at) || now.getTime() - at >= REASSESS_AFTER_MS;
}

// Answers whether an assessment ran.
export async function reassessLevelIfDue(invoke: Invoke, now: () => Date = () => new Date()): Promise<boolean> {
  try {
    const api = apiOf(invoke);
    if (!isDue(await api.settings.settingGet({ key: 'level_last_assessed' }), now())) return false;
    const status = await api.llm.llmCheckStatus();
    if (!status?.server_running) return false;
    await assessLevel(invoke, { autoStart: false, now });
    return true;
  } catch (e) {
    console.warn('level reassessment skipped:', e);
    return false;
  }
}
