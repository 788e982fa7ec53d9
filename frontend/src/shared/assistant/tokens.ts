// Token estimates and the history sent with a chat turn: short histories go whole; longer ones
// keep their opening and recent turns, the middle folded into a rolling summary (or, without
// one, a marker) so a request stays within about 4,000 tokens.

export interface Turn {
  role: string;
  content: string;
}

export const CONTEXT_BUDGET = 4000;
export const WHOLE_HISTORY = 10;
export const OPENING = 2;
export const RECENT = 8;
const PER_MESSAGE = 4;

export const OMISSION_MARKER = '[Earlier conversation turns were omitted to fit the context window.]';
export const SUMMARY_HEADING = 'Summary of the conversation so far (between the opening and the recent turns):';

// Hangul (jamo, compatibility jamo, syllables), kana and CJK ideographs with their compatibility
// forms each count as one token; the other characters four to a token.
function isCjk(cp: number): boolean {
  return (
    (cp >= 0x1100 && cp <= 0x11ff) ||
    (cp >= 0x3040 && cp <= 0x30ff) ||
    (cp >= 0x3130 && cp <= 0x318f) ||
    (cp >= 0x31f0 && cp <= 0x31ff) ||
    (cp >= 0x3400 && cp <= 0x4dbf) ||
    (cp >= 0x4e00 && cp <= 0x9fff) ||
    (cp >= 0xa960 && cp <= 0xa97f) ||
    (cp >= 0xac00 && cp <= 0xd7af) ||
    (cp >= 0xd7b0 && cp <= 0xd7ff) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0xff65 && cp <= 0xff9f) ||
    (cp >= 0x20000 && cp <= 0x2ffff)
  );
}

export function estimateTokens(text: string): number {
  let cjk = 0;
  let other = 0;
  for (const ch of text) {
    if (isCjk(ch.codePointAt(0)!)) cjk++;
    else other++;
  }
  return cjk + Math.ceil(other / 4);
}

export function messageTokens(m: Turn): number {
  return estimateTokens(m.content) + PER_MESSAGE;
}

const sumTokens = (list: Turn[]) => list.reduce((n, m) => n + messageTokens(m), 0);

// The rolling summary of a conversation: its text and how many messages of the middle it covers
// (counted from the end of the opening).
export interface RollingSummary {
  text: string;
  covered: number;
}

export const SUMMARY_SYSTEM = [
  'You maintain a rolling summary of an English-tutoring conversation.',
  'Update the prior summary with the new turns: keep what still matters,',
  'fold in what changed. Capture, as 3-6 short bullets:',
  '- the ongoing topic or roleplay scenario and its current state',
  '- expressions/vocabulary introduced to the learner',
  '- unresolved questions or tasks',
  'Reply with ONLY the updated bullet list — no preamble, no code fences.',
].join('\n');

export function summaryRequest(prior: string | null, turns: Turn[]): Turn[] {
  const user = [`Prior summary:`, prior && prior.trim() ? prior : '(none yet)', '', 'New turns:', ...turns.map((t) => `${t.role}: ${t.content}`)];
  return [
    { role: 'system', content: SUMMARY_SYSTEM },
    { role: 'user', content: user.join('\n') },
  ];
}

// A reply in a code fence is unwrapped.
export function unfence(reply: string): string {
  const m = /^\s*```[^\n]*\n([\s\S]*?)\n?```\s*$/.exec(reply);
  return (m ? m[1] : reply).trim();
}

export type Summarise = (messages: Turn[]) => Promise<string>;

export interface Compacted {
  // What goes to the model after the system text.
  messages: Turn[];
  // The summary to keep with the conversation (unchanged when no update was made or it failed).
  summary: RollingSummary | null;
}

// `summarise` is the model call (`maxTokens` 400, `temperature` 0.2). A failed or empty summary
// never fails the turn: the prior summary, or the marker when there is none, stands in.
export async function compactHistory(history: Turn[], prior: RollingSummary | null, summarise: Summarise): Promise<Compacted> {
  if (history.length <= WHOLE_HISTORY) return { messages: history, summary: prior };
  const opening = history.slice(0, OPENING);
  const recent = history.slice(-RECENT);
  const middle = history.slice(OPENING, history.length - RECENT);
  let summary = prior && prior.covered <= middle.length ? prior : null;
  const uncovered = middle.slice(summary?.covered ?? 0);
  const estimate = sumTokens(opening) + (summary ? estimateTokens(summary.text) + PER_MESSAGE : 0) + sumTokens(uncovered);
  if (uncovered.length > 0 && estimate > CONTEXT_BUDGET) {
    try {
      const text = unfence(await summarise(summaryRequest(summary?.text ?? null, uncovered)));
      if (text) summary = { text, covered: middle.length };
    } catch {
      /* the turn goes on with the prior summary or the marker */
    }
  }
  const gap: Turn = summary ? { role: 'system', content: `${SUMMARY_HEADING}\n${summary.text}` } : { role: 'system', content: OMISSION_MARKER };
  return { messages: [...opening, gap, ...recent], summary };
}
