import { describe, expect, it } from 'vitest';
import { byStart, storedKinds } from './rules';

describe('mined card kinds', () => {
  it.each([
    ['nothing stored', null, true, ['shadowing']],
    ['both stored', '["dictation","shadowing"]', true, ['shadowing', 'dictation']],
    ['dictation where it is not offered', '["dictation"]', false, ['shadowing']],
    ['dictation kept beside shadowing only where offered', '["shadowing","dictation"]', false, ['shadowing']],
    ['broken JSON', '["shad', true, ['shadowing']],
    ['not a list', '{"a":1}', true, ['shadowing']],
    ['unknown kinds', '["cloze","dictation"]', true, ['dictation']],
  ])('%s', (_, raw, offered, want) => {
    expect(storedKinds(raw, offered)).toEqual(want);
  });

  it('sorts the selection by start, keeping ties in selection order', () => {
    const cue = (id: number, start_time: number) => ({ id, start_time, end_time: start_time + 1, text: '' }) as never;
    expect(byStart([cue(3, 5), cue(1, 2), cue(2, 5), cue(4, 0)]).map((c: { id: number }) => c.id)).toEqual([4, 1, 3, 2]);
  });
});
