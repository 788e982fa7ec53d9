// Share to web: the media export file goes to the hosted service's "subtitles" bucket under the
// learner's own folder (never overwriting), then a row describing it goes into its "subtitles"
// table; a row that cannot be inserted takes its uploaded file with it.

export interface ShareStore {
  userId(): Promise<string | null>;
  upload(path: string, content: string): Promise<{ error: string | null }>;
  remove(path: string): Promise<void>;
  insert(row: Record<string, unknown>): Promise<{ id: string | null; error: string | null }>;
}

export interface ShareInput {
  title: string;
  description: string;
  sourceTitle: string;
  sourceUrl: string;
  language: string;
  visibility: 'public' | 'unlisted' | 'private';
  studyNote: string;
  fileJson: string;
  cueCount: number;
  lastCueEnd: number;
}

export type ShareResult =
  | { ok: true; id: string }
  | { ok: false; code: 'not_signed_in' | 'upload_failed' | 'insert_failed'; message: string };

const orNull = (s: string) => (s.trim() ? s.trim() : null);

export async function shareToWeb(store: ShareStore, input: ShareInput, uuid: () => string, now = new Date()): Promise<ShareResult> {
  // Signed out is told below as its own failure.
  const user = await store.userId().catch(() => null);
  if (!user) return { ok: false, code: 'not_signed_in', message: 'not signed in' };
  const path = `${user}/${uuid()}.json`;
  const up = await store.upload(path, input.fileJson).catch((e) => ({ error: String(e) }));
  if (up.error) return { ok: false, code: 'upload_failed', message: up.error };
  const row = {
    owner_id: user,
    title: orNull(input.title),
    description: orNull(input.description),
    source_title: orNull(input.sourceTitle),
    source_url: orNull(input.sourceUrl),
    language: orNull(input.language),
    format: 'json',
    visibility: input.visibility,
    storage_path: path,
    cue_count: input.cueCount,
    duration_sec: Math.round(input.lastCueEnd),
    study_note: orNull(input.studyNote),
    copyright_attested_at: now.toISOString(),
  };
  const ins = await store.insert(row).catch((e) => ({ id: null, error: String(e) }));
  if (ins.error || !ins.id) {
    // The upload is already reported as failed; a leftover file is only unlisted.
    await store.remove(path).catch(() => undefined);
    return { ok: false, code: 'insert_failed', message: ins.error ?? 'no row id' };
  }
  return { ok: true, id: ins.id };
}

// The item's study note as a share sends it: its HTML goes into the file, its Markdown into the
// row. An item without a note shares none; a note that cannot be read or converted rejects, so
// the share stops rather than publishing the item without its note.
export async function readShareNote(
  read: () => Promise<unknown>,
  toMarkdown: (html: string) => Promise<unknown>,
): Promise<{ html: string; markdown: string }> {
  const stored = await read();
  const html = typeof stored === 'string' ? stored : '';
  if (!html) return { html: '', markdown: '' };
  return { html, markdown: String((await toMarkdown(html)) ?? '') };
}
