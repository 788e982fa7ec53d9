// The learner block every tutoring prompt carries: profile, estimated level, skill axes,
// knowledge, remembered facts and coaching guidance. A source that fails adds nothing.
import { apiOf, type Invoke } from '../../api';
import type { AxisSummary, LearnerSignals } from '../../api/prosody';
import type { WeakPointTotal } from '../../api/memory';
import { loadLearnerProfile, type LearnerProfile } from '../learnerProfile';
import { axesBlock, knowledgeBlock, type LevelEntry } from '../levelAssessment';
import type { KeyValueStorage } from '../../store/storage';
import { coachingEnabled, loadLearnerMemory, type Fact } from './learnerMemory';

export interface LearnerSources {
  profile: LearnerProfile | null;
  lastLevel: LevelEntry | null;
  axes: Record<string, AxisSummary | null> | null;
  signals: LearnerSignals | null;
  facts: Fact[];
  weakpoints: WeakPointTotal[];
  coaching: boolean;
}

export function profileBlock(profile: LearnerProfile | null): string[] {
  if (!profile) return [];
  const lines: string[] = [];
  if (profile.level) lines.push(`- Level: ${profile.level}`);
  if (profile.goals) lines.push(`- Goals: ${profile.goals}`);
  if (Array.isArray(profile.topics) && profile.topics.length) lines.push(`- Preferred topics: ${profile.topics.join(', ')}`);
  if (profile.notes) lines.push(`- Notes: ${profile.notes}`);
  return lines.length ? ['Learner profile:', ...lines] : [];
}

const levelLine = (e: LevelEntry | null) => (e?.level ? [`Estimated level: ${e.level} (as of ${e.date})`] : []);

export function coachingBlock(axes: LearnerSources['axes'], signals: LearnerSignals | null): string[] {
  const lines: string[] = [];
  const phonemes = (axes?.pronunciation?.weak_items ?? []).slice(0, 2).map((w) => `/${w.label}/`);
  if (phonemes.length)
    lines.push(`- Naturally steer the conversation to elicit words containing ${phonemes.join(', ')} — the learner's weakest phonemes.`);
  const issues = (axes?.production?.weak_items ?? []).filter((w) => w.label !== 'other').slice(0, 2).map((w) => w.label);
  if (issues.length)
    lines.push(
      `- The learner's recurring speaking issues: ${issues.join(', ')}. When one appears in their message, give at most ONE brief, friendly correction per turn — never more.`,
    );
  if ((signals?.diversity?.trend ?? 0) < 0)
    lines.push(
      '- The learner\'s spoken vocabulary diversity is declining: introduce one or two less-common words per reply and invite the learner to try them.',
    );
  const misheard = (axes?.listening?.weak_items ?? []).slice(0, 3).map((w) => w.label);
  if (misheard.length) lines.push(`- Occasionally use these words the learner mishears: ${misheard.join(', ')}.`);
  let best: { items: number; gain: number } | null = null;
  for (const a of Object.values(axes ?? {})) {
    const t = a?.trajectory;
    if (t && t.retry_gain != null && (t.retry_items ?? 0) >= 3 && (!best || (t.retry_items ?? 0) > best.items)) best = { items: t.retry_items ?? 0, gain: t.retry_gain };
  }
  if (best && best.gain >= 8) lines.push('- The learner improves quickly when retrying a line — when they struggle, encourage one more attempt.');
  else if (best && best.gain <= 2)
    lines.push(
      '- Retrying alone barely helps this learner — when they struggle, change the approach (slow down, break the line into chunks) instead of asking for another take.',
    );
  if (!lines.length) return [];
  return ['Adaptive coaching for this conversation:', ...lines, '- Coaching must never dominate: keep the conversation natural and encouraging first.'];
}

export function buildLearnerContext(s: LearnerSources): string {
  const blocks = [
    profileBlock(s.profile),
    levelLine(s.lastLevel),
    axesBlock(s.axes),
    knowledgeBlock(s.signals),
    s.facts.length ? ['Things to remember about the learner:', ...s.facts.map((f) => `- ${f.text}`)] : [],
    s.coaching ? coachingBlock(s.axes, s.signals) : [],
  ];
  return blocks.filter((b) => b.length).map((b) => b.join('\n')).join('\n\n');
}

export function buildShortLearnerContext(s: LearnerSources): string {
  const weak = s.weakpoints.filter((w) => w.total >= 2 && w.category !== 'other').slice(0, 5);
  const blocks = [
    profileBlock(s.profile),
    levelLine(s.lastLevel),
    weak.length ? ['Recurring weaknesses (from past sessions):', ...weak.map((w) => `- ${w.category} (${w.total})`)] : [],
  ];
  return blocks.filter((b) => b.length).map((b) => b.join('\n')).join('\n\n');
}

function lastOf(raw: unknown): LevelEntry | null {
  try {
    const list = typeof raw === 'string' ? JSON.parse(raw) : null;
    const last = Array.isArray(list) ? list[list.length - 1] : null;
    return last && typeof last.level === 'string' ? last : null;
  } catch {
    return null;
  }
}

export async function loadLearnerSources(invoke: Invoke, storage: KeyValueStorage): Promise<LearnerSources> {
  const api = apiOf(invoke);
  const [profile, history, axes, signals, facts, weakpoints] = await Promise.all([
    // Each source of the context is optional; a missing one leaves its part out.
    loadLearnerProfile(invoke).catch(() => null),
    api.settings.settingGet({ key: 'learner_level_history' }).catch(() => null),
    api.prosody.learnerAxesSummary().catch(() => null),
    api.prosody.learnerSignalsSummary().catch(() => null),
    loadLearnerMemory(invoke),
    // Optional too: without weak points the context names none.
    api.memory.agentWeakpointsGlobal().catch(() => []),
  ]);
  return {
    profile,
    lastLevel: lastOf(history),
    axes,
    signals,
    facts,
    weakpoints: Array.isArray(weakpoints) ? weakpoints : [],
    coaching: coachingEnabled(storage),
  };
}

export async function learnerContext(invoke: Invoke, storage: KeyValueStorage): Promise<string> {
  return buildLearnerContext(await loadLearnerSources(invoke, storage));
}

export async function shortLearnerContext(invoke: Invoke, storage: KeyValueStorage): Promise<string> {
  return buildShortLearnerContext(await loadLearnerSources(invoke, storage));
}
