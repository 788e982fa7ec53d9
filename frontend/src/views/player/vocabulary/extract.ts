// "Find words & expressions": the lines go to the active language model in small batches with
// the back end's prompt; each reply is checked by the back end, retried once when it holds only
// invalid suggestions, and the accepted suggestions are saved batch by batch.
import type { Invoke } from '../../../store/appStore';
import type { Cue, ExtractCandidate } from '../../../store/types';
import { collapse } from '../translation';
import { extractMaxTokens, extractUserMessage, extractionBatches } from './rules';
import { apiOf } from '../../../api';
import type { ExtractValidation } from '../../../api/vocabulary';

export interface ExtractDeps {
  invoke: Invoke;
  cancelled(): boolean;
  progress(batch: number, total: number, from: number, to: number): void;
  append(batch: { candidates: ExtractCandidate[]; invalid: number; unlocated: number }): void;
  failedLines(n: number): void;
}

export interface ExtractRequest {
  videoId: number;
  studyLang: string;
  explainLang: string;
  level: string;
  // All cues in order; `only` limits which are analysed (the others still give context).
  cues: readonly Cue[];
  skip: ReadonlySet<number>;
}

export interface ExtractSummary {
  batches: number;
  done: number;
  stopped: boolean;
  failedLines: number;
}

export async function runExtraction(deps: ExtractDeps, req: ExtractRequest): Promise<ExtractSummary> {
  const all = req.cues.filter((c) => collapse(c.text));
  const todo = all.filter((c) => !req.skip.has(c.id));
  const batches = extractionBatches(todo);
  const system = await apiOf(deps.invoke).vocabulary.vocabExtractPrompt({ studyLang: req.studyLang, explainLang: req.explainLang, level: req.level });
  const summary: ExtractSummary = { batches: batches.length, done: 0, stopped: false, failedLines: 0 };
  let from = 1;
  for (const [i, batch] of batches.entries()) {
    if (deps.cancelled()) {
      summary.stopped = true;
      break;
    }
    deps.progress(i + 1, batches.length, from, from + batch.length - 1);
    const at = all.indexOf(batch[0]);
    const earlier = all.slice(Math.max(0, at - 3), at).map((c) => c.text);
    const lines = batch.map((c) => c.text);
    const cues = batch.map((c, n) => ({ number: n + 1, subtitleId: c.id, text: collapse(c.text) }));
    const chars = lines.reduce((n, l) => n + collapse(l).length, 0);
    let checked: ExtractValidation | null = null;
    for (let attempt = 0; attempt < 2; attempt++) {
      const reply = await apiOf(deps.invoke).llm.llmChat({
        messages: [
          { role: 'system', content: String(system ?? '') },
          { role: 'user', content: extractUserMessage(lines, earlier) },
        ],
        maxTokens: extractMaxTokens(chars),
        temperature: 0.2,
      });
      checked = await apiOf(deps.invoke).vocabulary.vocabExtractValidate({ raw: String(reply?.answer ?? ''), cues, lang: req.studyLang });
      if ((checked?.candidates?.length ?? 0) > 0 || !checked?.invalid) break;
    }
    const candidates = checked?.candidates ?? [];
    if (candidates.length === 0 && (checked?.invalid ?? 0) > 0) {
      summary.failedLines += batch.length;
      deps.failedLines(batch.length);
    } else {
      await apiOf(deps.invoke).vocabulary.vocabExtractSave({
        videoId: req.videoId,
        lang: req.studyLang,
        explainLang: req.explainLang,
        cues,
        candidates,
      });
      deps.append({ candidates, invalid: checked?.invalid ?? 0, unlocated: checked?.unlocated ?? 0 });
    }
    summary.done = i + 1;
    from += batch.length;
  }
  return summary;
}
