// Answering a word card aloud: card speech stops, the back end records and transcribes the
// learner, and the written answer is asked for with what was heard.
import { api } from '../../../api';

export interface AloudAnswer {
  transcript: string;
  answer: string;
}

// `vocab_generate_answer` answers text, or a record whose `answer` is the text.
export function answerText(v: unknown): string {
  if (typeof v === 'string') return v;
  if (v && typeof v === 'object') {
    const a = (v as Record<string, unknown>).answer;
    return typeof a === 'string' ? a : '';
  }
  return '';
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
