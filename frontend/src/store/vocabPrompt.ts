// Pieces of the vocabulary-extraction prompt that the subtitle panel assembles per batch.
export const EXTRACT_BATCH_MAX_CUES = 12;
export const EXTRACT_BATCH_MAX_CHARS = 1200;
export const EXTRACT_CONTEXT_LINES = 3;

export function contextLines(cueTexts: string[], firstIndex: number, n = EXTRACT_CONTEXT_LINES): string[] {
  const out: string[] = [];
  for (let i = firstIndex - 1; i >= 0 && out.length < n; i--) {
    const text = cueTexts[i]?.trim();
    if (text) out.unshift(cueTexts[i]);
  }
  return out;
}

const collapse = (s: string) => s.replace(/\s+/g, ' ').trim();

export function extractUserText(lines: string[], context: string[] = []): string {
  const body = ['Lines:', ...lines.map((l, i) => `${i + 1}. ${collapse(l)}`)].join('\n');
  if (context.length === 0) return body;
  return [
    'Earlier lines, for context only (do not extract from these):',
    ...context.map((c) => `- ${c}`),
    '',
    body,
  ].join('\n');
}

export function extractAnswerBudget(lines: string[]): number {
  const chars = lines.reduce((n, l) => n + l.length, 0);
  return Math.min(8192, Math.max(1024, chars * 6));
}
