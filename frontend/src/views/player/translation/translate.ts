// Translate with AI: cues are cut into small batches, each batch is asked of the active language
// model with the previous lines as context, numbered reply lines are read back, missing lines are
// asked once more on their own, and the result is stored as a subtitle track and shown as the
// second line.
import type { Invoke } from '../../../store/appStore';
import type { Cue, Entity } from '../../../store/types';
import {
  isMissingTranslation,
  mergeTrackCues,
  parseTrackCues,
  secondTrackOf,
  trackCuesFromTranslation,
  translationFileJson,
  type SubtitleTrack,
} from '../../../shared/subtitleTracks';
import { apiOf } from '../../../api';
import type { Translate } from '../../../i18n/useT';
import {
  collapse,
  cuesToTranslate,
  parseTranslationReply,
  translateMaxTokens,
  translationBatches,
  translationMessages,
  type FailureCause,
  type TranslateMode,
} from './rules';
import './messages';

export interface TranslateDeps {
  invoke: Invoke;
  currentVideoId(): number | null;
  cancelled(): boolean;
  progress(done: number, total: number): void;
}

async function ask(deps: TranslateDeps, lines: string[], language: string, context: [string, string][]) {
  const chars = lines.reduce((n, l) => n + collapse(l).length, 0);
  const r = await apiOf(deps.invoke).llm.llmChat({
    messages: translationMessages(lines, language, context),
    maxTokens: translateMaxTokens(chars, lines.length),
    temperature: 0.2,
  });
  return parseTranslationReply(String(r?.answer ?? ''), lines.length, r?.finish_reason);
}

export interface TranslationRun {
  translations: Record<number, string>;
  failed: number;
  cause: FailureCause | null;
  stopped: boolean;
  mediaChanged: boolean;
}

// Translates `cues` batch by batch. Between requests it stops on a cancel request or when the
// learner opened other media; whatever was translated so far is kept.
export async function translateCues(deps: TranslateDeps, videoId: number, cues: readonly Cue[], language: string, earlier: [string, string][] = []): Promise<TranslationRun> {
  const run: TranslationRun = { translations: {}, failed: 0, cause: null, stopped: false, mediaChanged: false };
  const work = cues.filter((c) => collapse(c.text));
  const batches = translationBatches(work);
  const context: [string, string][] = [...earlier];
  let done = 0;
  deps.progress(0, work.length);
  const halted = () => {
    if (deps.currentVideoId() !== videoId) run.mediaChanged = true;
    else if (deps.cancelled()) run.stopped = true;
    return run.mediaChanged || run.stopped;
  };
  for (const batch of batches) {
    if (halted()) break;
    const texts = batch.map((c) => c.text);
    let got = await ask(deps, texts, language, context);
    let cause: FailureCause | null = got.cut ? 'cut' : null;
    if (got.lines.size === 0) {
      if (halted()) break;
      got = await ask(deps, texts, language, context);
      if (got.lines.size === 0) cause = got.cut ? 'cut' : 'unnumbered';
      else if (got.cut) cause = 'cut';
    }
    const found = new Map<number, string>();
    for (const [num, text] of got.lines) found.set(batch[num - 1].id, text);
    const missing = batch.filter((c) => !found.has(c.id));
    if (missing.length && got.lines.size > 0 && !halted()) {
      const again = await ask(deps, missing.map((c) => c.text), language, context);
      for (const [num, text] of again.lines) found.set(missing[num - 1].id, text);
      if (missing.some((c) => !found.has(c.id))) cause = again.cut ? 'cut' : cause === 'cut' ? 'cut' : 'incomplete';
    }
    for (const c of batch) {
      const t = found.get(c.id);
      if (t) {
        run.translations[c.id] = t;
        context.push([collapse(c.text), t]);
      } else run.failed++;
    }
    if (batch.some((c) => !found.has(c.id)) && !run.cause) run.cause = cause ?? 'incomplete';
    done += batch.length;
    deps.progress(done, work.length);
  }
  return run;
}

export interface TranslateRequest {
  videoId: number;
  language: string; // content-language code
  languageName: string; // shown to the model
  mode: TranslateMode;
  cues: Cue[];
  entities: Entity[];
}

export type TranslateResult =
  | { kind: 'no-model' }
  | { kind: 'second-changed' }
  | { kind: 'failed'; error: string }
  // `failed`: lines were asked for and none came back translated.
  | { kind: 'done'; message: string; saved: Cue[] | null; failed: boolean };

export type Tr = Translate;

const CAUSE_KEYS: Record<FailureCause, string> = {
  unnumbered: 'tr_cause_unnumbered',
  incomplete: 'tr_cause_incomplete',
  cut: 'tr_cause_cut',
};

const isNoModel = (e: unknown) => /no-model|No GGUF model|No LLM model|No language model is set up|No API key/i.test(String(e));

// The track a fill run writes into must still be the second subtitle, in the chosen language.
async function stillSecond(deps: TranslateDeps, videoId: number, trackId: number, lang: string): Promise<SubtitleTrack | null> {
  const tracks = await apiOf(deps.invoke).tracks.listSubtitleTracks({ videoId });
  const second = secondTrackOf(Array.isArray(tracks) ? tracks : []);
  return second && second.id === trackId && second.lang === lang ? second : null;
}

export async function runTranslate(deps: TranslateDeps, tr: Tr, req: TranslateRequest): Promise<TranslateResult> {
  const { videoId, mode } = req;
  const cues = [...req.cues].sort((a, b) => a.start_time - b.start_time);
  const todo = cuesToTranslate(mode, cues);
  // Earlier translations of a fill run give the model its context.
  const earlier: [string, string][] =
    mode.kind === 'fill' ? cues.filter((c) => !isMissingTranslation(c)).map((c) => [collapse(c.text), c.text_secondary!.trim()]) : [];
  if (mode.kind === 'fill') {
    // An unread track is taken as gone, so nothing is written into it.
    const ok = await stillSecond(deps, videoId, mode.trackId, req.language).catch(() => false);
    if (!ok) return { kind: 'second-changed' };
  }
  let run: TranslationRun;
  try {
    run = await translateCues(deps, videoId, todo, req.languageName, earlier.slice(-2));
  } catch (e) {
    if (isNoModel(e)) return { kind: 'no-model' };
    return { kind: 'failed', error: tr('tr_failed', { error: String(e) }) };
  }
  const total = todo.length;
  const entries = Object.entries(run.translations).map(([id, text]) => ({ id: Number(id), text_secondary: text }));
  const incoming = trackCuesFromTranslation(cues, run.translations, req.entities);
  let trackId: number | null = null;
  const recovery = async () => {
    try {
      const path = await apiOf(deps.invoke).tracks.stashFailedTranslation({ videoId, lang: req.language, content: translationFileJson(incoming) });
      return tr('tr_recovery', { path: String(path) });
    } catch (e) {
      return tr('tr_recovery_failed', { error: String(e) });
    }
  };
  // Storing happens on the media the run started with even when the learner moved on.
  if (entries.length) {
    try {
      if (mode.kind === 'fill') {
        const second = await stillSecond(deps, videoId, mode.trackId, req.language);
        if (!second) return { kind: 'second-changed' };
        await apiOf(deps.invoke).tracks.updateSubtitleTrackCues({ trackId: second.id, cues: mergeTrackCues(parseTrackCues(second), incoming) });
        trackId = second.id;
      } else {
        const track = await apiOf(deps.invoke).tracks.addSubtitleTrack({
          videoId,
          name: null,
          source: 'ai',
          lang: req.language,
          cues: incoming,
          asSecond: false,
        });
        trackId = track?.id ?? null;
      }
    } catch (e) {
      return { kind: 'failed', error: `${tr('tr_store_failed', { error: String(e) })} ${await recovery()}` };
    }
  }
  const attach = mode.kind === 'fill' || mode.attach;
  let matched = 0;
  let saved: Cue[] | null = null;
  if (attach && entries.length) {
    try {
      const answer = await apiOf(deps.invoke).subtitles.setSecondarySubtitles({ videoId, entries, replaceAll: mode.kind === 'all' });
      saved = Array.isArray(answer) ? answer : null;
      const sent = new Map(entries.map((e) => [e.id, e.text_secondary]));
      matched = (saved ?? []).filter((c) => sent.has(c.id) && sent.get(c.id) === c.text_secondary).length;
      if (mode.kind === 'all' && matched > 0 && trackId != null) await apiOf(deps.invoke).tracks.setSecondSubtitleTrack({ trackId });
    } catch (e) {
      return { kind: 'failed', error: tr('tr_apply_failed', { error: String(e) }) };
    }
  } else matched = entries.length;
  const parts: string[] = [];
  if (run.mediaChanged) parts.push(tr('tr_done_media_changed', { matched, total }, total));
  else if (run.stopped) parts.push(tr('tr_done_stopped', { matched, total }, total));
  else parts.push(tr('tr_done', { matched, total }, total));
  if (run.failed > 0) {
    parts.push(attach ? tr('tr_untranslated', { n: run.failed, option: tr('tr_fill_name') }) : tr('tr_untranslated_export', { n: run.failed }, run.failed));
    if (run.cause) parts.push(tr('tr_cause', { cause: tr(CAUSE_KEYS[run.cause]) }));
  }
  if (!attach && entries.length) parts.push(tr('tr_track_only'));
  return { kind: 'done', message: parts.join(' '), saved, failed: total > 0 && entries.length === 0 && !run.stopped && !run.mediaChanged };
}
