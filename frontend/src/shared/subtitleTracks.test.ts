import { describe, expect, it } from 'vitest';
import { alignSecondaryCues, langFromSubtitleFilename, mergeTrackCues, parseTrackCues, reapplySecondTrack } from './subtitleTracks';
import { fakeInvoke } from '../test/fakes';
import { cueLine, trackRecord } from '../test/records';

const cue = (id: number, s: number, e: number) => cueLine(id, s, e, `c${id}`);

describe('second-language track', () => {
  it('gives each track cue to the cue it overlaps most and joins texts in start order', () => {
    const cues = [cue(1, 0, 2), cue(2, 2, 4), cue(3, 10, 12)];
    const track = [
      { start: 1.5, end: 3.9, text: 'B' }, // 0.5 with cue 1, 1.9 with cue 2
      { start: 0, end: 1, text: 'A' },
      { start: 1, end: 3, text: 'tie' }, // 1 s with each: the first wins
      { start: 5, end: 6, text: 'lost' },
    ];
    expect(alignSecondaryCues(cues, track)).toEqual({
      entries: [
        { id: 1, text_secondary: 'A tie' },
        { id: 2, text_secondary: 'B' },
      ],
      matched: 3,
      dropped: 1,
    });
  });

  it('reads only well-formed track cues', () => {
    const cues_json = JSON.stringify([{ start: 1, end: 2, text: 'ok' }, { start: '1', end: 2, text: 'x' }, null, { start: 1, end: 2 }]);
    expect(parseTrackCues(trackRecord({ cues_json }))).toEqual([{ start: 1, end: 2, text: 'ok' }]);
    expect(parseTrackCues(trackRecord({ cues_json: '{' }))).toEqual([]);
  });

  it('saves the re-applied track only when some cue received text', async () => {
    const tracks = [{ id: 4, is_second: true, cues_json: JSON.stringify([{ start: 0, end: 1, text: 'Hola' }]) }];
    const invoke = fakeInvoke({ list_subtitle_tracks: () => tracks, set_secondary_subtitles: () => 'saved' });
    expect(await reapplySecondTrack(invoke, 7, [cue(1, 0, 2), cue(2, 5, 6)])).toEqual({ matched: 1, total: 2, saved: 'saved' });
    expect(invoke.called('set_secondary_subtitles')[0].args).toEqual({ videoId: 7, entries: [{ id: 1, text_secondary: 'Hola' }], replaceAll: true });
    expect(await reapplySecondTrack(invoke, 7, [cue(2, 5, 6)])).toEqual({ matched: 0, total: 1, saved: null });
    invoke.handlers.list_subtitle_tracks = () => [{ id: 1, is_second: false }];
    expect(await reapplySecondTrack(invoke, 7, [cue(1, 0, 2)])).toBeNull();
  });

  it('merges track cues by their times', () => {
    expect(
      mergeTrackCues(
        [{ start: 2, end: 3, text: 'old' }, { start: 0, end: 1, text: 'keep' }],
        [{ start: 2, end: 3, text: 'new' }, { start: 1, end: 2, text: 'add' }],
      ).map((c) => c.text),
    ).toEqual(['keep', 'add', 'new']);
  });

  it.each([
    ['movie.ko.srt', 'ko'],
    ['/x/Film.ENG.vtt', 'eng'],
    ['movie.srt', null],
    ['a.b.c.french.srt', null],
    ['my.movie.k1.srt', null],
  ])('language of %s is %s', (name, want) => expect(langFromSubtitleFilename(name)).toBe(want));
});
