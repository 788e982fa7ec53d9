// What of a streamed answer is shown: "<think>" … "</think>" sections are the model's thinking,
// never part of the answer.

const OPEN = '<think>';
const CLOSE = '</think>';

export type StreamPhase = 'thinking' | 'answer';

// Removes every closed thinking section; an unclosed "<think>" hides the rest.
function stripThinking(text: string): { text: string; open: boolean } {
  let out = '';
  let at = 0;
  for (;;) {
    const start = text.indexOf(OPEN, at);
    if (start < 0) return { text: out + text.slice(at), open: false };
    out += text.slice(at, start);
    const end = text.indexOf(CLOSE, start + OPEN.length);
    if (end < 0) return { text: out, open: true };
    at = end + CLOSE.length;
  }
}

// `thinkingEmitted` is the stream's "meta" flag: the model writes a thinking section first, which
// may come without its opening marker.
export function visibleAnswer(text: string, thinkingEmitted: boolean): { phase: StreamPhase; text: string } {
  let rest = text;
  if (thinkingEmitted) {
    const close = rest.indexOf(CLOSE);
    const open = rest.indexOf(OPEN);
    if (close < 0) return { phase: 'thinking', text: '' };
    if (open < 0 || close < open) rest = rest.slice(close + CLOSE.length);
  }
  const stripped = stripThinking(rest);
  if (thinkingEmitted && stripped.open) return { phase: 'thinking', text: stripped.text.trimStart() };
  return { phase: 'answer', text: stripped.text.trimStart() };
}

// A finished answer split into its visible text and the thinking it carried (the stream's own
// thinking, when given, wins).
export function splitThinking(answer: string, thinking?: string | null): { answer: string; thinking: string | null } {
  const parts: string[] = [];
  let rest = answer;
  const close = rest.indexOf(CLOSE);
  const open = rest.indexOf(OPEN);
  if (close >= 0 && (open < 0 || close < open)) {
    parts.push(rest.slice(0, close));
    rest = rest.slice(close + CLOSE.length);
  }
  const re = /<think>([\s\S]*?)(<\/think>|$)/g;
  for (const m of rest.matchAll(re)) parts.push(m[1]);
  const visible = stripThinking(rest).text.trim();
  const found = parts.map((p) => p.trim()).filter(Boolean).join('\n\n');
  return { answer: visible, thinking: thinking && thinking.trim() ? thinking : found || null };
}
