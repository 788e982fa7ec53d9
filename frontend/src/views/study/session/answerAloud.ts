// Answering a word card aloud: card speech stops, the back end records and transcribes the
// learner, and the written answer is asked for with what was heard.
import { api } from '../../../api';
import type { LlmAnswer } from '../../../api/vocabulary';

export interface AloudAnswer {
  transcript: string;
  answer: string;
}

// The written answer on a word card's back, from the `LlmAnswer` record that
// `vocab_generate_answer` and `vocab_cached_answer` answer: the definition, the meaning in the
// card's line and the example sentences, then the verdict's rationale and suggested correction
// when a spoken attempt was judged; one a line, blank ones left out. "" for anything else (null:
// no answer yet).
export function answerText(v: unknown): string {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return '';
  const a = v as Partial<Record<keyof LlmAnswer, unknown>>;
  const text = (x: unknown) => (typeof x === 'string' ? x.trim() : '');
  const lines = [text(a.definition), text(a.contextualMeaning)];
  if (Array.isArray(a.exampleSentences)) lines.push(...a.exampleSentences.map(text));
  if (a.verdict && typeof a.verdict === 'object') {
    const verdict = a.verdict as Partial<Record<'rationale' | 'suggestedCorrection', unknown>>;
    lines.push(text(verdict.rationale), text(verdict.suggestedCorrection));
  }
  return lines.filter(Boolean).join('\n');
}

// Rejects with the back end's text when there is nothing to hear or no voice model; `heard`
// runs once the transcript is known, before the answer is written. The capture itself cannot be
// stopped: when the learner stopped listening meanwhile (`wanted` false) what it heard is
// dropped, nothing is written, and the answer is null.
export async function answerAloud(cardId: string, heard: (transcript: string) => void, wanted: () => boolean = () => true): Promise<AloudAnswer | null> {
  // Card speech that cannot be stopped ends by itself; the recording starts regardless.
  await api.vocabulary.stopCardTts().catch(() => undefined);
  let capture: unknown;
  try {
    capture = await api.vocabulary.vocabCaptureVoice({ cardId });
  } catch (e) {
    if (!wanted()) return null;
    throw e;
  }
  if (!wanted()) return null;
  const raw = capture && typeof capture === 'object' ? (capture as Record<string, unknown>).transcript : capture;
  const transcript = typeof raw === 'string' ? raw.trim() : '';
  heard(transcript);
  const answer = answerText(await api.vocabulary.vocabGenerateAnswer({ cardId, userInput: transcript }));
  return { transcript, answer };
}
