// The level assessment the learner profile runs on request: the learner's signals go to the
// active language model, whose one-line JSON estimate is kept in the level history.
import type { Invoke } from '../store/appStore';
import { apiOf } from '../api';
import { loadLearnerProfile } from './learnerProfile';
import { readyLocalModel } from './assistant/modelReadiness';
import type { AxisSummary, LearnerSignals } from '../api/prosody';

export const ACCEPTED_LEVELS = ['A1', 'A2', 'B1', 'B2', 'C1', 'C2', 'A1+', 'A2+', 'B1+', 'B2+', 'C1+'];
const HISTORY_KEY = 'learner_level_history';
const LAST_ASSESSED_KEY = 'level_last_assessed';
const HISTORY_LIMIT = 10;

export interface LevelEntry {
  date: string;
  level: string;
  rationale: string;
}

const SYSTEM =
  "You are a CEFR placement assessor for an English learner. Given the learner's signals, estimate their overall CEFR level. Reply with ONLY a JSON object: " +
  '{"level": "A1|A2|B1|B2|C1|C2 (optionally with +)", "rationale": "one concise sentence"}';

export type ModelReadiness = 'ready' | 'no-model' | 'not-started';

// A cloud provider is ready as it is; the local one needs a model file, asked first, and its
// server (started when `start` allows).
export async function localModelReady(invoke: Invoke, { start = true } = {}): Promise<ModelReadiness> {
  const api = apiOf(invoke);
  // Unknown providers count as the local model, whose own check follows.
  const status = await api.llm.providerStatus().catch(() => null);
  if ((status?.active_provider ?? 'local') !== 'local') return 'ready';
  const outcome = await readyLocalModel(api.llm, { start, order: 'model-first' });
  if (outcome.kind === 'ready' || outcome.kind === 'no-model') return outcome.kind;
  return 'not-started';
}

const AXIS_NAMES: [string, string][] = [
  ['listening', 'Listening (dictation)'],
  ['pronunciation', 'Pronunciation'],
  ['prosody', 'Prosody (shadowing)'],
];

const signed = (n: number) => (n > 0 ? `+${Math.round(n)}` : String(Math.round(n)));

// "Learner skill axes (recent):" with a line per axis that has a score or weak items.
export function axesBlock(axes: Record<string, AxisSummary | null> | null): string[] {
  if (!axes) return [];
  const lines: string[] = [];
  for (const [id, name] of AXIS_NAMES) {
    const a = axes[id];
    if (!a || (a.score == null && !(a.weak_items?.length ?? 0))) continue;
    const parts: string[] = [];
    if (a.score != null) {
      const attempts = `${a.attempts ?? 0} attempts`;
      parts.push(`${Math.round(a.score)}/100 (${a.trend != null ? `${signed(a.trend)}, ${attempts}` : attempts})`);
    }
    const weak = a.weak_items ?? [];
    if (id === 'listening' && weak.length) parts.push(`Often misses: ${weak.slice(0, 3).map((w) => w.label).join(', ')}`);
    if (id === 'pronunciation' && weak.length)
      parts.push(`Weak phonemes: ${weak.slice(0, 3).map((w) => `/${w.label}/${w.score != null ? ` ${Math.round(w.score)}` : ''}`).join(', ')}`);
    if (id === 'prosody' && weak.length)
      parts.push(`Weakest: ${weak.slice(0, 2).map((w) => `${w.label}${w.score != null ? ` ${Math.round(w.score)}` : ''}`).join(', ')}`);
    const t = a.trajectory;
    if (t) {
      const steps: string[] = [];
      if (t.initial_score != null) steps.push(`Started ~${Math.round(t.initial_score)}`);
      if (t.growth != null) steps.push(`growth ${signed(t.growth)}`);
      if (t.retry_gain != null) steps.push(`retry gain ${signed(t.retry_gain)} (${t.retry_items ?? 0} lines)`);
      if (steps.length) parts.push(steps.join(', '));
    }
    lines.push(`- ${name}: ${parts.join('. ')}`);
  }
  const production = axes.production?.weak_items ?? [];
  if (production.length)
    lines.push(`- Production (speaking): recurring issues: ${production.slice(0, 5).map((w) => `${w.label} (${w.count ?? 0})`).join(', ')}`);
  return lines.length ? ['Learner skill axes (recent):', ...lines] : [];
}

// "Learner knowledge:" with the card totals and the spoken vocabulary's diversity, when known.
export function knowledgeBlock(signals: LearnerSignals | null): string[] {
  const lines: string[] = [];
  const v = signals?.vocab;
  if (v) lines.push(`- Vocabulary (SRS): ${v.total ?? 0} cards, ${v.mature ?? 0} mature, ${v.due_now ?? 0} due today`);
  const d = signals?.diversity;
  if (d && d.mtld != null) lines.push(`- Spoken vocabulary diversity (MTLD): ${Math.round(d.mtld)}${d.trend != null ? ` (${signed(d.trend)})` : ''}`);
  return lines.length ? ['Learner knowledge:', ...lines] : [];
}

// The level in an answer: the text from the first "{" to the last "}" read as JSON.
export function readAssessment(answer: string): { level: string; rationale: string } | null {
  const start = answer.indexOf('{');
  const end = answer.lastIndexOf('}');
  if (start < 0 || end <= start) return null;
  try {
    const j = JSON.parse(answer.slice(start, end + 1)) as { level?: unknown; rationale?: unknown };
    const level = typeof j.level === 'string' ? j.level.trim() : '';
    if (!ACCEPTED_LEVELS.includes(level)) return null;
    return { level, rationale: typeof j.rationale === 'string' ? j.rationale.trim() : '' };
  } catch {
    return null;
  }
}

function parseJson<T>(text: unknown, fallback: T): T {
  if (typeof text !== 'string') return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

// Answers the new history entry, or null when no model is ready or the answer holds no level.
// Failures of the model call reject.
export async function assessLevel(invoke: Invoke, { autoStart = true, now = () => new Date() } = {}): Promise<LevelEntry | null> {
  const api = apiOf(invoke);
  const [profile, weak, srs, axes, signals] = await Promise.all([
    // Each source of the assessment is optional; a missing one leaves its part out of the prompt.
    loadLearnerProfile(invoke).catch(() => null),
    api.memory.agentWeakpointsGlobal().catch(() => []),
    api.study.sentenceSrsCount().catch(() => [0, 0] as [number, number]),
    api.prosody.learnerAxesSummary().catch(() => null),
    api.prosody.learnerSignalsSummary().catch(() => null),
  ]);
  if ((await localModelReady(invoke, { start: autoStart })) !== 'ready') return null;
  const lines: string[] = [];
  if (profile?.level) lines.push(`Self-reported level: ${profile.level}`);
  const categories = (Array.isArray(weak) ? weak : []).slice(0, 5);
  if (categories.length) lines.push(`Recurring weakness categories: ${categories.map((w) => `${w.category} (${w.total})`).join(', ')}`);
  const counts = Array.isArray(srs) ? srs : [0, 0];
  lines.push(`Sentence SRS cards (due, total): (${counts[0] ?? 0}, ${counts[1] ?? 0})`);
  lines.push(...axesBlock(axes));
  lines.push(...knowledgeBlock(signals));
  const reply = await api.llm.llmChat({
    messages: [
      { role: 'system', content: SYSTEM },
      { role: 'user', content: lines.join('\n') },
    ],
    maxTokens: 200,
    temperature: 0.2,
  });
  const read = readAssessment(String(reply?.answer ?? ''));
  if (!read) return null;
  const date = now().toISOString().slice(0, 10);
  const entry: LevelEntry = { date, ...read };
  // An unreadable history starts a new one with this entry.
  const history = parseJson<LevelEntry[]>(await api.settings.settingGet({ key: HISTORY_KEY }).catch(() => null), []);
  const next = [...(Array.isArray(history) ? history : []), entry].slice(-HISTORY_LIMIT);
  await api.settings.settingSet({ key: HISTORY_KEY, value: JSON.stringify(next) });
  await api.settings.settingSet({ key: LAST_ASSESSED_KEY, value: date });
  return entry;
}
