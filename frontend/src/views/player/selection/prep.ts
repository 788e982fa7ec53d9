// The PREP & 5W1H review: each answer of the chosen speaker is analysed in turn and the reviews
// go into the media's note as one block.
import type { Invoke } from '../../../api';
import { apiOf } from '../../../api';
import type { Cue } from '../../../store/types';
import { PREP_MAX_TOKENS, prepAnswers, prepMessages, prepSectionHtml, type SpeakerChoice } from './rules';

export type PrepOutcome = { kind: 'none' } | { kind: 'added'; count: number } | { kind: 'stopped' };

export async function runPrep(
  invoke: Invoke,
  o: { videoId: number; cues: readonly Cue[]; speaker: SpeakerChoice; onProgress(n: number, total: number): void; stillWanted(): boolean },
): Promise<PrepOutcome> {
  const api = apiOf(invoke);
  const answers = prepAnswers(o.cues, o.speaker.id);
  if (answers.length === 0) return { kind: 'none' };
  const sections: string[] = [];
  for (const [i, a] of answers.entries()) {
    if (!o.stillWanted()) return { kind: 'stopped' };
    o.onProgress(i + 1, answers.length);
    const reply = await api.llm.llmChat({ messages: prepMessages(o.speaker.name, a), maxTokens: PREP_MAX_TOKENS, temperature: 0.4 });
    sections.push(prepSectionHtml(i + 1, a, String(reply?.answer ?? '')));
  }
  if (!o.stillWanted()) return { kind: 'stopped' };
  await api.notes.noteAppendToVideo({ videoId: o.videoId, html: sections.join(''), source: 'analysis' });
  return { kind: 'added', count: answers.length };
}
