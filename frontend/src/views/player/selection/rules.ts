// The selection toolbar's rules: the speakers of a selection, the selection as plain text, and
// the PREP & 5W1H review of one speaker's answers.
import type { ChatTurn } from '../../../api/llm';
import { escapeHtml } from '../../../shared/sanitise';
import type { Cue, Entity } from '../../../store/types';
import { answersOf, speakerOf, turnsOf, wordCount, type Answer } from '../../feedback';

export interface SpeakerChoice {
  id: string;
  name: string;
}

export function speakerName(id: string, entities: readonly Entity[]): string {
  return entities.find((e) => String(e.id) === id)?.name || id;
}

// The speakers who have lines in `cues`, in the order they first speak.
export function speakersIn(cues: readonly Cue[], entities: readonly Entity[]): SpeakerChoice[] {
  const seen = new Map<string, SpeakerChoice>();
  for (const c of [...cues].sort((a, b) => a.start_time - b.start_time)) {
    const id = speakerOf(c);
    if (id != null && !seen.has(id)) seen.set(id, { id, name: speakerName(id, entities) });
  }
  return [...seen.values()];
}

// One paragraph per turn, with "Name: " before it when labels are on.
export function plainText(cues: readonly Cue[], entities: readonly Entity[], labels: boolean) {
  const turns = turnsOf(cues);
  const text = turns
    .map((t) => (labels && t.speaker != null ? `${speakerName(t.speaker, entities)}: ${t.text}` : t.text))
    .join('\n\n');
  return { text, turns: turns.length, words: turns.reduce((n, t) => n + wordCount(t.text), 0) };
}

// ---- PREP & 5W1H

export const PREP_MIN_WORDS = 4;
export const PREP_MAX_TOKENS = 800;
const QUOTE_MAX = 320;

export const prepAnswers = (cues: readonly Cue[], speaker: string): Answer[] => answersOf(cues, speaker).filter((a) => a.words >= PREP_MIN_WORDS);

const PREP_SYSTEM = [
  'You are an expert speech and rhetoric coach.',
  'Analyse how the speaker structured ONE answer from a conversation transcript.',
  'Use PREP (Point, Reason, Example, Point) and the 5 W\'s and 1 H (Who, What, When, Where, Why, How).',
  'Reply in Markdown with exactly these headings:',
  '### Summary',
  '### PREP Structure',
  "### The 5 W's and 1 H",
  '### Suggestions',
].join('\n');

export function prepMessages(name: string, a: Answer): ChatTurn[] {
  return [
    { role: 'system', content: PREP_SYSTEM },
    {
      role: 'user',
      content: [`Speaker: ${name}`, a.question ? `Question: ${a.question.text}` : 'Question: (none — opening statement)', `Answer: ${a.text}`, '', 'Analyse the answer above.'].join('\n'),
    },
  ];
}

// Escaped text with **bold** kept.
const inline = (s: string) => escapeHtml(s).replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>');

// The reply as note markup: headings of level 1–2 become h3, deeper ones h4; "-" or "*" items a
// list; other lines paragraphs. No markup of the reply survives as markup.
export function replyHtml(markdown: string): string {
  const out: string[] = [];
  let list: string[] | null = null;
  const flush = () => {
    if (list) out.push(`<ul>${list.join('')}</ul>`);
    list = null;
  };
  for (const raw of markdown.split(/\r?\n/)) {
    const line = raw.trim();
    const h = /^(#{1,6})\s+(.*)$/.exec(line);
    const item = /^[-*]\s+(.*)$/.exec(line);
    if (h) {
      flush();
      const tag = h[1].length <= 2 ? 'h3' : 'h4';
      out.push(`<${tag}>${inline(h[2])}</${tag}>`);
    } else if (item) {
      (list ??= []).push(`<li>${inline(item[1])}</li>`);
    } else {
      flush();
      if (line) out.push(`<p>${inline(line)}</p>`);
    }
  }
  flush();
  return out.join('');
}

const cut = (s: string) => (s.length > QUOTE_MAX ? `${s.slice(0, QUOTE_MAX)}…` : s);

export function prepSectionHtml(n: number, a: Answer, reply: string): string {
  const q = a.question ? cut(a.question.text) : '(none — opening statement)';
  return `<h3>${escapeHtml(`Answer ${n}`)}</h3><blockquote><p>${escapeHtml(`Q: ${q}`)}</p><p>${escapeHtml(`A: ${cut(a.text)}`)}</p></blockquote>${replyHtml(reply)}`;
}
