import { describe, expect, it } from 'vitest';
import { cueLine } from '../../test/records';
import type { MediaItem } from '../../store/types';
import { initialPlayer, mediaPathOf, playerReducer, shownLine, type PlayerEvent, type PlayerState } from './playerModel';

const media: MediaItem = { id: 0, path: '/m/a.mp4', title: 'A' };
const open: PlayerEvent = { type: 'open' };
const fps = (opened: number, value: unknown): PlayerEvent => ({ type: 'fpsRead', opened, fps: value });
const failed = (opened: number, error: unknown): PlayerEvent => ({ type: 'openFailed', opened, media, error, text: `Could not open: ${String(error)}` });
const after = (events: PlayerEvent[], from: PlayerState = initialPlayer()) => events.reduce(playerReducer, from);

describe('the player’s state', () => {
  it.each<[string, PlayerEvent[], Partial<PlayerState>]>([
    // Opening a media and what its answers bring
    ['each media opened is counted', [open, open], { opened: 2 }],
    ['the frame rate read for the media shown is kept', [open, fps(1, 25)], { fps: 25 }],
    ['a frame rate that is no positive number leaves the default', [open, fps(1, 0), fps(1, 'x')], { fps: null }],
    ['a frame rate read for the media before is dropped', [open, open, fps(1, 25)], { fps: null }],
    ['another media forgets the frame rate of the one before', [open, fps(1, 25), open], { fps: null }],
    ['a failure is shown in the learner’s words', [open, failed(1, 'no decoder')], { error: 'Could not open: no decoder', missing: null }],
    ['a file that is gone offers the relink of its item', [open, failed(1, 'MEDIA_MISSING:42')], { error: null, missing: { ...media, id: 42 } }],
    ['a failure of the media before is dropped', [open, open, failed(1, 'no decoder'), failed(1, 'MEDIA_MISSING:4')], { error: null, missing: null }],
    ['another media clears the failure and the relink', [open, failed(1, 'no decoder'), open, failed(2, 'MEDIA_MISSING:4'), open], { opened: 3, error: null, missing: null }],
    // The HUD
    ['the HUD shows one message', [{ type: 'showHud', text: '+10s' }], { hud: '+10s' }],
    ['a new message replaces the one shown', [{ type: 'showHud', text: '+10s' }, { type: 'showHud', text: '-10s' }], { hud: '-10s' }],
    ['its time up, the HUD goes', [{ type: 'showHud', text: '+10s' }, { type: 'hudDone' }], { hud: null }],
    // The clip dialog
    ['the clip dialog opens', [{ type: 'openClip' }], { clip: true }],
    ['and closes', [{ type: 'openClip' }, { type: 'closeClip' }], { clip: false }],
    ['it stays open while another media opens', [{ type: 'openClip' }, open], { clip: true }],
  ])('%s', (_what, events, want) => expect(after(events)).toMatchObject(want));

  // An answer that changes nothing draws nothing again.
  it.each<[string, PlayerEvent[], PlayerEvent]>([
    ['a late frame rate', [open, open], fps(1, 30)],
    ['a late failure', [open, open], failed(1, 'x')],
    ['the same frame rate again', [open, fps(1, 25)], fps(1, 25)],
    ['the HUD’s time up with nothing shown', [], { type: 'hudDone' }],
    ['the same message again', [{ type: 'showHud', text: '+10s' }], { type: 'showHud', text: '+10s' }],
    ['closing the clip dialog when it is closed', [], { type: 'closeClip' }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(playerReducer(s, event)).toBe(s);
  });
});

describe('what the player shows', () => {
  it.each<[string, MediaItem | null, string | null]>([
    ['no media', null, null],
    ['the item’s own file', media, '/m/a.mp4'],
    ['its activated copy when it has one', { ...media, activated_path: '/m/a.enhanced.mp4' }, '/m/a.enhanced.mp4'],
    ['its own file when the copy’s path is empty', { ...media, activated_path: '' }, '/m/a.mp4'],
  ])('plays %s', (_what, item, want) => expect(mediaPathOf(item)).toBe(want));

  const cues = [cueLine(1, 1, 2, 'one', { text_secondary: 'uno' }), cueLine(2, 3, 4, 'two', { text_secondary: '  ' })];
  it.each<[number, number | null, string | null]>([
    [1.5, 1, 'uno'],
    [3.5, 2, null],
    [2.5, null, null],
  ])('at %d s shows line %s with second text %s', (t, id, second) => {
    const line = shownLine(cues, t);
    expect(line ? [line.cue.id, line.second] : [null, null]).toEqual([id, second]);
  });
});
