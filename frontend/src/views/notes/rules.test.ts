import { describe, expect, it } from 'vitest';
import { arrangeNotes, latestOnly, neighbourOf, readNoteRow } from './rules';
import { deferred } from '../../test/fakes';

const rows = [
  readNoteRow({ id: 1, video_id: 5, title: 'beta', created_at: 1, updated_at: 30 }),
  readNoteRow({ id: 2, video_id: null, title: 'Alpha', created_at: 3, updated_at: 10 }),
  readNoteRow({ id: 3, video_id: null, title: 'gamma', created_at: 2, updated_at: 20 }),
];

describe('notes list', () => {
  it.each([
    ['all', 'edited', [1, 3, 2]],
    ['all', 'created', [2, 3, 1]],
    ['all', 'title', [2, 1, 3]],
    ['video', 'edited', [1]],
    ['standalone', 'title', [2, 3]],
  ] as const)('%s sorted by %s: %j', (filter, sort, want) => expect(arrangeNotes(rows, filter, sort).map((r) => r.id)).toEqual(want));

  it.each([
    [1, 2],
    [3, 2],
    [9, null],
  ])('focus after %i leaves goes to %j', (id, want) => expect(neighbourOf(rows, id)).toBe(want));
  it('the only card has no neighbour', () => expect(neighbourOf(rows.slice(0, 1), 1)).toBeNull());

  it('drops the answer of a superseded search that arrives late', async () => {
    const answers = new Map<string, ReturnType<typeof deferred<string[]>>>();
    const search = latestOnly((q: string) => {
      const d = deferred<string[]>();
      answers.set(q, d);
      return d.promise;
    });
    const old = search('ca');
    const fresh = search('cat');
    answers.get('cat')!.resolve(['cat']);
    answers.get('ca')!.resolve(['car', 'cat']);
    expect(await fresh).toEqual({ current: true, value: ['cat'] });
    expect(await old).toEqual({ current: false });
  });
});
