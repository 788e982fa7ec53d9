// Scoring a recorded take and checking a dictation, with the back end passed in so the paths
// can be followed without a page.
import {
  cloudComposite,
  localComposite,
  type CloudComparison,
  type Composite,
  type ShadowComparison,
} from './rules';
import { apiOf } from '../../../api';
import type { DictationAnswer } from '../../../api/study';
import type { ContentLanguage as ContentLang } from '../../../api/settings';
export type { DictationAnswer };

type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export interface TakeLanguage {
  // The media's speech locale, such as "en-US".
  locale: string;
  // Whether the language can be scored by the cloud prosody comparison.
  prosody: boolean;
}

export interface ScoreDeps {
  invoke: Invoke;
  accessToken: () => Promise<string | null>;
  refreshStreak: () => Promise<void> | void;
  language: (videoId: number) => Promise<TakeLanguage>;
}

export interface TakeInput {
  path: string;
  subtitleId: number;
  videoId: number;
  referenceText: string;
  // The recording-practice ("mock") mode: the take is stored and compared locally.
  practice: boolean;
}

export type TakeOutcome =
  | { kind: 'idle' }
  | {
      kind: 'scored';
      composite: Composite | null;
      shadow: ShadowComparison | null;
      attemptId: number | null;
      // The comparison's failure text, when it failed; the take is still kept.
      compareError: string | null;
      cloud: CloudComparison | null;
    };

// The media's study language as the take is stored and scored in it.
export async function takeLanguage(invoke: Invoke, videoId: number): Promise<TakeLanguage> {
  // Unread settings fall back to English with no language list, as on a fresh install.
  const code = await apiOf(invoke).settings.resolveStudyLang({ videoId }).catch(() => 'en');
  const langs = await apiOf(invoke).settings.contentLangs().catch(() => [] as ContentLang[]);
  const lang = Array.isArray(langs) ? langs.find((l) => l.code === code) : undefined;
  return { locale: lang?.azureLocale || 'en-US', prosody: !!lang?.caps?.prosody };
}

async function compare(deps: ScoreDeps, t: TakeInput): Promise<[ShadowComparison | null, string | null]> {
  try {
    const r = await apiOf(deps.invoke).prosody.subtitleShadowCompare({ subtitleId: t.subtitleId, audioPath: t.path });
    return [r && typeof r === 'object' ? r : null, null];
  } catch (e) {
    return [null, String(e)];
  }
}

async function storeComposite(deps: ScoreDeps, attemptId: number | null, c: Composite | null) {
  if (attemptId == null || !c) return;
  try {
    await apiOf(deps.invoke).prosody.pronunciationSetComposite({ attemptId, compositeScore: c.score });
  } catch (e) {
    console.warn('pronunciation_set_composite failed:', e);
  }
}

// A saved take: stored and compared locally in practice mode or for a language the cloud cannot
// score; otherwise scored in the cloud with the sign-in token (none: nothing is scored). A
// failure to store or score the take rejects with the back end's text.
export async function scoreTake(deps: ScoreDeps, t: TakeInput): Promise<TakeOutcome> {
  const lang = await deps.language(t.videoId);
  let outcome: TakeOutcome;
  if (t.practice || !lang.prosody) {
    const take = await apiOf(deps.invoke).practice.pronunciationSaveMock({
      audioPath: t.path,
      subtitleId: t.subtitleId,
      videoId: t.videoId,
      referenceText: t.referenceText,
      language: lang.locale,
    });
    const [shadow, compareError] = await compare(deps, t);
    const attemptId = typeof take?.id === 'number' ? take.id : null;
    outcome = { kind: 'scored', composite: localComposite(take, shadow), shadow, attemptId, compareError, cloud: null };
  } else {
    // Signed out, the take is scored locally.
    const token = await deps.accessToken().catch(() => null);
    if (!token) return { kind: 'idle' };
    const cloud = await apiOf(deps.invoke).prosody.subtitleProsodyCompare({
      subtitleId: t.subtitleId,
      audioPath: t.path,
      referenceText: t.referenceText,
      accessToken: token,
    });
    const [shadow, compareError] = await compare(deps, t);
    const attemptId = typeof cloud?.attempt_id === 'number' ? cloud.attempt_id : null;
    outcome = { kind: 'scored', composite: cloudComposite(cloud, shadow), shadow, attemptId, compareError, cloud };
  }
  await storeComposite(deps, outcome.attemptId, outcome.composite);
  try {
    await deps.refreshStreak();
  } catch (e) {
    console.warn('streak refresh failed:', e);
  }
  return outcome;
}

export async function submitDictation(
  deps: Pick<ScoreDeps, 'invoke' | 'refreshStreak'>,
  a: { subtitleId: number; videoId: number; referenceText: string; typedText: string },
): Promise<DictationAnswer> {
  const r = await apiOf(deps.invoke).study.dictationSubmit(a);
  try {
    await deps.refreshStreak();
  } catch (e) {
    console.warn('streak refresh failed:', e);
  }
  return r ?? {};
}
