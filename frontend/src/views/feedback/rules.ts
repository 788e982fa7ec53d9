// The feedback session's rules: the learner's answers in a stretch of conversation, the messages
// that ask the model about one answer, what is read back from its reply, and the report in its
// export forms.
import type { ChatTurn } from '../../api/llm';
import { escapeHtml } from '../../shared/sanitise';
import type { Cue } from '../../store/types';

export interface FeedbackRequest {
  videoId: number;
  cueIds: number[];
  speakerId: string;
  speakerName: string;
}

// What the panel hands over; anything else opens nothing.
export function readFeedbackRequest(v: unknown): FeedbackRequest | null {
  if (v == null || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.videoId !== 'number' || !Array.isArray(o.cueIds) || o.speakerId == null) return null;
  return {
    videoId: o.videoId,
    cueIds: o.cueIds.filter((x): x is number => typeof x === 'number'),
    speakerId: String(o.speakerId),
    speakerName: typeof o.speakerName === 'string' ? o.speakerName : String(o.speakerId),
  };
}

// A cue's speaker: the speaker it carries, else its entity.
export const speakerOf = (c: Cue): string | null => {
  const v = c.speaker || c.entity_id;
  return v == null || v === '' ? null : String(v);
};

export interface Turn {
  speaker: string | null;
  text: string;
  start: number;
  end: number;
  cueIds: number[];
}

export interface Answer {
  index: number;
  text: string;
  start: number;
  end: number;
  cueIds: number[];
  words: number;
  wpm: number;
  question: { text: string; start: number; end: number } | null;
}

export const wordCount = (text: string) => text.split(/\s+/).filter(Boolean).length;

export function speakingRate(words: number, durationSecs: number): number {
  return durationSecs > 0 ? Math.round((words / durationSecs) * 60) : 0;
}

// Consecutive non-empty cues of one speaker form a turn.
export function turnsOf(cues: readonly Cue[]): Turn[] {
  const turns: Turn[] = [];
  for (const c of [...cues].sort((a, b) => a.start_time - b.start_time)) {
    const text = c.text.trim();
    if (!text) continue;
    const who = speakerOf(c);
    const last = turns.at(-1);
    if (last && last.speaker === who) {
      last.text = `${last.text} ${text}`;
      last.end = c.end_time;
      last.cueIds.push(c.id);
    } else turns.push({ speaker: who, text, start: c.start_time, end: c.end_time, cueIds: [c.id] });
  }
  return turns;
}

// Every turn of the learner is an answer; the turn just before it, when another speaker's, is its
// question.
export function answersOf(cues: readonly Cue[], learner: string): Answer[] {
  const turns = turnsOf(cues);
  const out: Answer[] = [];
  turns.forEach((t, i) => {
    if (t.speaker !== learner) return;
    const before = i > 0 ? turns[i - 1] : null;
    const words = wordCount(t.text);
    out.push({
      index: out.length,
      text: t.text,
      start: t.start,
      end: t.end,
      cueIds: t.cueIds,
      words,
      wpm: speakingRate(words, t.end - t.start),
      question: before && before.speaker !== learner ? { text: before.text, start: before.start, end: before.end } : null,
    });
  });
  return out;
}

export const averageWpm = (answers: readonly Answer[]) =>
  answers.length ? Math.round(answers.reduce((s, a) => s + a.wpm, 0) / answers.length) : 0;

const COACH_SYSTEM = [
  'You are an expert English-speaking coach for a shadowing learner.',
  'You analyse ONE answer the learner spoke in a conversation transcript.',
  'Reply in Markdown with these sections, in this order:',
  '### Corrections — each mistake in grammar, articles, prepositions or word choice as a list item that starts with its kind in brackets and quotes the fragment and the fix ([articles] "fragment" → "fix"); write "None" when there is nothing to correct.',
  '### Reconstruction — a more natural version of the whole answer, as one paragraph.',
  '### Rephrasings — two or three other natural ways to say the main point.',
  '### Micro-drill — one short exercise the learner can do aloud right now.',
].join('\n');

export function analysisMessages(name: string, answer: Answer, learnerContext?: string | null): ChatTurn[] {
  const system = learnerContext ? `${COACH_SYSTEM.split('\n')[0]}\n\n${learnerContext}\n\n${COACH_SYSTEM.split('\n').slice(1).join('\n')}` : COACH_SYSTEM;
  const question = answer.question ? `Question: ${answer.question.text}` : 'Question: (none — opening statement)';
  return [
    { role: 'system', content: system },
    { role: 'user', content: [`Speaker: ${name}`, question, `Answer: ${answer.text}`, '', 'Analyse the answer above.'].join('\n') },
  ];
}

// The lines under the first heading whose title contains `word`, up to the next heading.
function section(markdown: string, word: RegExp): string[] | null {
  const lines = markdown.split(/\r?\n/);
  const at = lines.findIndex((l) => /^\s*#{1,6}\s/.test(l) && word.test(l));
  if (at < 0) return null;
  const out: string[] = [];
  for (const l of lines.slice(at + 1)) {
    if (/^\s*#{1,6}\s/.test(l)) break;
    out.push(l);
  }
  return out;
}

// The more natural version: the text under the heading that names the reconstruction, without
// its quotation marks and bold.
export function reconstructionOf(markdown: string): string | null {
  const lines = section(markdown, /reconstruct/i);
  if (!lines) return null;
  const text = lines
    .map((l) => l.replace(/^\s*(?:[-*>]\s+)/, ''))
    .join(' ')
    .replace(/\*\*|__/g, '')
    .replace(/["“”]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  return text || null;
}

// The correction items listed by the reply; a "None" line is no correction.
export function correctionsOf(markdown: string): string[] {
  const lines = section(markdown, /correction/i) ?? [];
  return lines
    .filter((l) => /^\s*(?:[-*]|\d+[.)])\s+/.test(l))
    .map((l) => l.replace(/^\s*(?:[-*]|\d+[.)])\s+/, '').trim())
    .filter((l) => l && !/^none\b/i.test(l.replace(/\*\*/g, '')));
}

export const CORRECTION_KINDS = ['grammar', 'articles', 'prepositions', 'word choice'] as const;

// The kind a correction item names in brackets at its start; "grammar" when it names none.
export function correctionKind(item: string): string {
  const m = /^\s*\[([^\]]+)\]/.exec(item.replace(/\*\*/g, ''));
  const k = m?.[1].trim().toLowerCase() ?? '';
  return (CORRECTION_KINDS as readonly string[]).includes(k) ? k : 'grammar';
}

// The session's corrections counted by kind, for the weak-point record.
export function correctionCounts(analyses: readonly (string | null)[]): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const a of analyses) for (const c of a ? correctionsOf(a) : []) counts[correctionKind(c)] = (counts[correctionKind(c)] ?? 0) + 1;
  return counts;
}

export function lessonOpening(version: string | null): string {
  return version
    ? `Let's polish your answer. A more natural way to say it is: "${version}". Try saying it back to me, and tell me if anything feels tricky.`
    : "Let's work on your answer together. Read it back to me and we'll polish it.";
}

export interface ReportEntry {
  answer: Answer;
  analysis: string | null;
  error: string | null;
  score: number | null;
}

export interface Report {
  title: string;
  speaker: string;
  entries: readonly ReportEntry[];
}

export function reportSummary(r: Report) {
  const scores = r.entries.map((e) => e.score).filter((s): s is number => s != null);
  return {
    avgScore: scores.length ? Math.round(scores.reduce((a, b) => a + b, 0) / scores.length) : null,
    avgWpm: averageWpm(r.entries.map((e) => e.answer)),
    corrections: r.entries.reduce((n, e) => n + (e.analysis ? correctionsOf(e.analysis).length : 0), 0),
  };
}

export function reportMarkdown(r: Report): string {
  const s = reportSummary(r);
  const out = [`# AI feedback: ${r.title}`, '', `Speaker: ${r.speaker}`, `Answers: ${r.entries.length} · avg wpm ${s.avgWpm} · corrections ${s.corrections}`];
  if (s.avgScore != null) out.push(`Average pronunciation: ${s.avgScore}`);
  r.entries.forEach((e, i) => {
    out.push('', `## Answer ${i + 1}`, '', `> Q: ${e.answer.question?.text ?? '(opening statement)'}`, '>', `> A: ${e.answer.text}`, '', `${e.answer.wpm} wpm`);
    if (e.analysis) out.push('', e.analysis.trim());
  });
  return `${out.join('\n')}\n`;
}

// The note block: every text from the model or the transcript is escaped; the markup is ours.
export function reportHtml(r: Report): string {
  const s = reportSummary(r);
  const p = (t: string) => `<p>${escapeHtml(t)}</p>`;
  const parts = [`<h3>${escapeHtml(`AI feedback: ${r.speaker}`)}</h3>`, p(`Answers: ${r.entries.length} · avg wpm ${s.avgWpm} · corrections ${s.corrections}`)];
  r.entries.forEach((e, i) => {
    parts.push(`<h4>${escapeHtml(`Answer ${i + 1}`)}</h4>`);
    parts.push(`<blockquote>${p(`Q: ${e.answer.question?.text ?? '(opening statement)'}`)}${p(`A: ${e.answer.text}`)}</blockquote>`);
    const version = e.analysis ? reconstructionOf(e.analysis) : null;
    if (version) parts.push(p(`More natural: ${version}`));
    const fixes = e.analysis ? correctionsOf(e.analysis) : [];
    if (fixes.length) parts.push(`<ul>${fixes.map((f) => `<li>${escapeHtml(f.replace(/\*\*/g, ''))}</li>`).join('')}</ul>`);
  });
  return parts.join('');
}

// ---- PDF

// The text path stores what it is given as text, so the file holds ASCII only: characters
// outside it are written as their nearest ASCII letters or "?", and strings go as hex.
export function asciiOnly(text: string): string {
  const map: Record<string, string> = { '—': '-', '–': '-', '‘': "'", '’': "'", '“': '"', '”': '"', '…': '...', '·': '-', '→': '->', '×': 'x' };
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^\x20-\x7e\n]/g, (ch) => map[ch] ?? '?');
}

function wrap(line: string, width: number): string[] {
  if (line.length <= width) return [line];
  const out: string[] = [];
  let cur = '';
  for (const word of line.split(' ')) {
    if (cur && (cur + ' ' + word).length > width) {
      out.push(cur);
      cur = '';
    }
    let w = word;
    while (w.length > width) {
      out.push(w.slice(0, width));
      w = w.slice(width);
    }
    cur = cur ? `${cur} ${w}` : w;
  }
  out.push(cur);
  return out;
}

const hex = (s: string) => [...s].map((c) => c.charCodeAt(0).toString(16).padStart(2, '0')).join('');

// A plain PDF of the text: Helvetica 10 pt on A4 pages, 60 lines a page.
export function pdfOf(text: string): string {
  const lines = asciiOnly(text)
    .split('\n')
    .flatMap((l) => wrap(l, 95));
  const perPage = 60;
  const pages: string[][] = [];
  for (let i = 0; i < lines.length; i += perPage) pages.push(lines.slice(i, i + perPage));
  if (pages.length === 0) pages.push([]);
  const objects: string[] = [];
  const pageIds = pages.map((_, i) => 4 + i * 2);
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages.length} >>`;
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  pages.forEach((page, i) => {
    const body = ['BT', '/F1 10 Tf', '12 TL', '50 800 Td', ...page.map((l) => `<${hex(l)}> Tj T*`), 'ET'].join('\n');
    objects[pageIds[i]] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageIds[i] + 1} 0 R >>`;
    objects[pageIds[i] + 1] = `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
  });
  let out = '%PDF-1.4\n';
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; id++) {
    offsets[id] = out.length;
    out += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = out.length;
  out += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; id++) out += `${String(offsets[id]).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return out;
}

// The strategy for the learner's next practice, written by the model from the session's findings.
export const STRATEGY_SYSTEM = [
  'You are an English-speaking coach planning the next practice of a shadowing learner.',
  'From the session findings below, write a short strategy: three numbered steps, each one sentence, ordered by how much they will help.',
  'Name the habits to fix with an example from the findings, and end with one sentence of encouragement. Reply in plain Markdown.',
].join('\n');

export function strategyMessages(name: string, entries: readonly ReportEntry[], recurring: readonly string[] = []): ChatTurn[] | null {
  const analysed = entries.filter((e) => e.analysis);
  if (!analysed.length) return null;
  const lines = [`Speaker: ${name}`, `Answers: ${entries.length} · avg wpm ${averageWpm(entries.map((e) => e.answer))}`];
  for (const e of analysed) {
    const fixes = correctionsOf(e.analysis ?? '');
    lines.push(`- Answer ${e.answer.index + 1}: "${e.answer.text}" — ${fixes.length ? fixes.join('; ') : 'no corrections'}`);
  }
  if (recurring.length) lines.push(`Recurring mistakes across sessions: ${recurring.join('; ')}`);
  return [
    { role: 'system', content: STRATEGY_SYSTEM },
    { role: 'user', content: lines.join('\n') },
  ];
}

export interface AudioPiece {
  source_path: string;
  start_ms: number;
  end_ms: number;
  whole: boolean;
}

// The conversation as heard: each question and its answer cut from the media file, in the order
// spoken; a question shared by two answers, or overlapping the piece before, is taken once.
export function conversationPieces(source: string, answers: readonly Answer[]): AudioPiece[] {
  const ranges: [number, number][] = [];
  for (const a of [...answers].sort((x, y) => x.start - y.start)) {
    if (a.question) ranges.push([a.question.start, a.question.end]);
    ranges.push([a.start, a.end]);
  }
  const pieces: AudioPiece[] = [];
  let until = -Infinity;
  for (const [start, end] of ranges) {
    const from = Math.max(start, until);
    if (!(end > from)) continue;
    pieces.push({ source_path: source, start_ms: Math.round(from * 1000), end_ms: Math.round(end * 1000), whole: false });
    until = end;
  }
  return pieces;
}

// The live lesson on one answer: the tutor's instructions, with the material of the analysis.
export function tutorPrompt(name: string, answer: Answer, corrections: readonly string[], version: string | null): string {
  return [
    'You are a warm, focused English-speaking tutor in a live voice lesson.',
    `You are helping ${name} polish one answer they gave in a conversation.`,
    '',
    `Question: ${answer.question?.text ?? '(none — opening statement)'}`,
    `Their answer: ${answer.text}`,
    `Corrections: ${corrections.length ? corrections.join('; ') : 'none'}`,
    `A more natural version: ${version ?? '(none)'}`,
    '',
    'Rules:',
    '- Speak in short turns of 1–3 sentences.',
    '- Ask one question at a time, then wait for the learner.',
    '- No markdown, lists or emoji: everything you write is spoken aloud.',
    '- Never pressure the learner to repeat; praise what improved and fix one thing at a time.',
  ].join('\n');
}

// The lesson's material as the session's document context.
export function lessonMaterial(answer: Answer, corrections: readonly string[], version: string | null): string {
  const lines = [`Question: ${answer.question?.text ?? '(none)'}`, `Answer: ${answer.text}`];
  if (corrections.length) lines.push('Corrections:', ...corrections.map((c) => `- ${c}`));
  if (version) lines.push(`More natural: ${version}`);
  return lines.join('\n');
}
