// Sharing to the hosted service through a fake store: where the file goes, the row, and the
// clean-up of a file whose row failed.
import { describe, expect, it } from 'vitest';
import { readShareNote, shareToWeb, type ShareInput, type ShareStore } from './share';

const input: ShareInput = {
  title: 'Lesson',
  description: ' ',
  sourceTitle: '',
  sourceUrl: 'https://example.test/v',
  language: 'en',
  visibility: 'unlisted',
  studyNote: '# Note',
  fileJson: '{"schema_version":1}',
  cueCount: 3,
  lastCueEnd: 9.6,
};

function store(over: Partial<ShareStore> = {}) {
  const log: string[] = [];
  const rows: Record<string, unknown>[] = [];
  const s: ShareStore = {
    userId: async () => 'u1',
    upload: async (p) => (log.push(`up ${p}`), { error: null }),
    remove: async (p) => void log.push(`rm ${p}`),
    insert: async (r) => (rows.push(r), { id: 'row-9', error: null }),
    ...over,
  };
  return { s, log, rows };
}

describe('share to web', () => {
  it('uploads under the learner and inserts the row with empty texts as null', async () => {
    const { s, log, rows } = store();
    const r = await shareToWeb(s, input, () => 'abc', new Date('2026-01-02T03:04:05Z'));
    expect(r).toEqual({ ok: true, id: 'row-9' });
    expect(log).toEqual(['up u1/abc.json']);
    expect(rows[0]).toEqual({
      owner_id: 'u1',
      title: 'Lesson',
      description: null,
      source_title: null,
      source_url: 'https://example.test/v',
      language: 'en',
      format: 'json',
      visibility: 'unlisted',
      storage_path: 'u1/abc.json',
      cue_count: 3,
      duration_sec: 10,
      study_note: '# Note',
      copyright_attested_at: '2026-01-02T03:04:05.000Z',
    });
  });

  it.each([
    ['not signed in', { userId: async () => null }, 'not_signed_in', []],
    ['upload refused', { upload: async () => ({ error: 'exists' }) }, 'upload_failed', []],
    ['insert refused', { insert: async () => ({ id: null, error: 'denied' }) }, 'insert_failed', ['rm u1/abc.json']],
  ] as const)('%s', async (_name, over, code, removed) => {
    const { s, log } = store(over as Partial<ShareStore>);
    const r = await shareToWeb(s, input, () => 'abc');
    expect(r.ok === false && r.code).toBe(code);
    expect(log.filter((l) => l.startsWith('rm'))).toEqual(removed);
  });
});

describe('the study note a share sends', () => {
  const read = (v: unknown) => () => (v instanceof Error ? Promise.reject(v.message) : Promise.resolve(v));
  const convert = (html: string) => Promise.resolve(`md(${html})`);

  it.each([
    ['a note', '<p>Hi</p>', { html: '<p>Hi</p>', markdown: 'md(<p>Hi</p>)' }],
    ['no note', '', { html: '', markdown: '' }],
    ['no answer', null, { html: '', markdown: '' }],
  ])('%s', async (_name, stored, want) => expect(await readShareNote(read(stored), convert)).toEqual(want));

  it.each([
    ['the note cannot be read', read(new Error('database is locked')), convert, 'database is locked'],
    ['the note cannot be converted', read('<p>Hi</p>'), () => Promise.reject('not available'), 'not available'],
  ])('rejects when %s', async (_name, r, c, error) => {
    await expect(readShareNote(r, c)).rejects.toBe(error);
  });
});
