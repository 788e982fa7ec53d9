// Answering a word card aloud: card speech stops, the back end records and transcribes the
// learner, and the written answer is asked for with what was heard.
import { invoke } from '../../bridge/invoke';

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
// runs once the transcript is known, before the answer is written.
export async function answerAloud(cardId: string, heard: (transcript: string) => void): Promise<AloudAnswer> {
  await invoke('stop_card_tts').catch(() => undefined);
  const capture = await invoke<unknown>('vocab_capture_voice', { cardId });
  const raw = capture && typeof capture === 'object' ? (capture as Record<string, unknown>).transcript : capture;
  const transcript = typeof raw === 'string' ? raw.trim() : '';
  heard(transcript);
  const answer = answerText(await invoke<unknown>('vocab_generate_answer', { cardId, userInput: transcript }));
  return { transcript, answer };
}
