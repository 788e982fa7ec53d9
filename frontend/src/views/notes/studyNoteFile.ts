// The study-note file: JSON written by export, read back by import together with Markdown.
// Whatever a file holds is untrusted: its HTML, and the HTML made from Markdown (whose raw
// HTML is dropped), pass the sanitiser before any editor sees it.
import { unified } from 'unified';
import remarkParse from 'remark-parse';
import remarkGfm from 'remark-gfm';
import remarkRehype from 'remark-rehype';
import rehypeStringify from 'rehype-stringify';
import { sanitiseRichText } from '../../shared/sanitise';

export const STUDY_NOTE_SCHEMA = 1;
// A note file larger than this is refused: nobody writes 5 MB of notes by hand.
export const STUDY_NOTE_MAX_CHARS = 5 * 1024 * 1024;

export class StudyNoteFileError extends Error {}
export const NOT_VALID = 'Not a valid study-note file.';

export interface StudyNote {
  title: string | null;
  html: string;
}

export function studyNoteJson(note: { title: string; body: string; mediaNote: boolean }, now = new Date()): string {
  const inner = { title: note.title, study_note: note.body };
  const doc: Record<string, unknown> = { schema_version: STUDY_NOTE_SCHEMA, exported_at: now.toISOString() };
  doc[note.mediaNote ? 'video' : 'note'] = inner;
  return JSON.stringify(doc, null, 2);
}

// GFM task items become the editor's checklist markup.
function taskListMarkup(html: string): string {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  for (const ul of Array.from(doc.querySelectorAll('ul.contains-task-list, ol.contains-task-list'))) {
    const list = doc.createElement('ul');
    list.setAttribute('data-type', 'taskList');
    for (const li of Array.from(ul.children)) {
      const box = li.querySelector('input[type="checkbox"]');
      const item = doc.createElement('li');
      item.setAttribute('data-type', 'taskItem');
      item.setAttribute('data-checked', box && (box as HTMLInputElement).hasAttribute('checked') ? 'true' : 'false');
      box?.remove();
      const p = doc.createElement('p');
      p.innerHTML = li.innerHTML.trim();
      item.appendChild(p);
      list.appendChild(item);
    }
    ul.replaceWith(list);
  }
  return doc.body.innerHTML;
}

export function markdownToHtml(markdown: string): string {
  // remark-rehype drops raw HTML unless asked to keep it.
  const html = String(unified().use(remarkParse).use(remarkGfm).use(remarkRehype).use(rehypeStringify).processSync(markdown));
  return sanitiseRichText(taskListMarkup(html));
}

function baseName(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? path;
  return name.replace(/\.[^.]+$/, '');
}

export function readStudyNote(path: string, text: string): StudyNote {
  if (text.length > STUDY_NOTE_MAX_CHARS) throw new StudyNoteFileError(NOT_VALID);
  const lower = path.toLowerCase();
  if (lower.endsWith('.md') || lower.endsWith('.markdown')) {
    const html = markdownToHtml(text);
    if (!html.replace(/<[^>]*>/g, '').trim() && !/<(hr|li)\b/.test(html)) throw new StudyNoteFileError(NOT_VALID);
    return { title: baseName(path), html };
  }
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    throw new StudyNoteFileError(NOT_VALID);
  }
  if (!doc || typeof doc !== 'object') throw new StudyNoteFileError(NOT_VALID);
  const o = doc as Record<string, unknown>;
  const inner = [o.note, o.video, o].find(
    (x): x is Record<string, unknown> => !!x && typeof x === 'object' && typeof (x as Record<string, unknown>).study_note === 'string',
  );
  const body = inner ? (inner.study_note as string) : '';
  if (!body.trim()) throw new StudyNoteFileError(NOT_VALID);
  const title = typeof inner!.title === 'string' && inner!.title.trim() ? inner!.title.trim() : null;
  return { title, html: sanitiseRichText(body) };
}

export function studyNoteTitle(note: StudyNote, path: string): string {
  return note.title ?? baseName(path);
}
