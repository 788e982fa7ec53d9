import { describe, expect, it } from 'vitest';
import { parseSubtitleText } from '../../../shared/subtitleText';
import type { Cue, Entity } from '../../../store/types';
import { cueLine, entityRecord } from '../../../test/records';
import { exportBaseName, toAss, toJson, toSrt, toVtt } from './exporters';

const cue = (id: number, start: number, end: number, text: string, extra: Partial<Cue> = {}): Cue => cueLine(id, start, end, text, extra);
const hello = [cue(1, 1, 2.5, 'Hello'), cue(2, 3, 4.25, 'World')];

describe('srt and vtt', () => {
  it('writes numbered blocks separated by one blank line', () => {
    expect(toSrt(hello).split('\n')).toEqual(['1', '00:00:01,000 --> 00:00:02,500', 'Hello', '', '2', '00:00:03,000 --> 00:00:04,250', 'World', '']);
  });

  it('vtt starts with its header, uses a period and escapes markup', () => {
    const lines = toVtt([cue(1, 1, 2.5, '<b> & co')]).split('\n');
    expect(lines).toEqual(['WEBVTT', '', '1', '00:00:01.000 --> 00:00:02.500', '&lt;b&gt; &amp; co', '']);
  });

  it('leaves empty cues out and numbers the rest from 1', () => {
    const out = toSrt([cue(1, 0, 1, '  '), cue(2, 1, 2, 'kept'), cue(3, 2, 3, '')]);
    expect(out).toBe('1\n00:00:01,000 --> 00:00:02,000\nkept\n');
    expect(toSrt([cue(1, 0, 1, ''), cue(2, 1, 2, '\n')])).toBe('');
  });

  it('drops empty lines inside a cue so the file reads back as the same cues', () => {
    const cues = [cue(1, 0, 1, 'first\n\nstill first'), cue(2, 2, 3.5, 'second')];
    for (const [format, text] of [['srt', toSrt(cues)], ['vtt', toVtt(cues)]]) {
      const back = parseSubtitleText(format, text);
      expect(back.map((c) => [c.start, c.end])).toEqual([[0, 1], [2, 3.5]]);
      expect(back[0].text.replace(/<br\s*\/?>/g, '\n')).toContain('still first');
    }
  });

  it('writes hours past the first and rounds to the millisecond', () => {
    expect(toSrt([cue(1, 3723.4567, 3725, 'x')]).split('\n')[1]).toBe('01:02:03,457 --> 01:02:05,000');
  });
});

describe('ass', () => {
  const entities: Entity[] = [
    entityRecord({ id: 'e_abcdef123', name: 'Ann Lee', hue: 0 }),
    entityRecord({ id: 'e_zzzzzz999', name: '!!!', hue: 120 }),
  ];

  it('adds the Translation style and layer-1 lines when translations exist', () => {
    const out = toAss([cue(1, 1, 2.5, 'Hi {x}\nthere', { text_secondary: 'Salut', entity_id: 'e_abcdef123' })], 'T', entities);
    const lines = out.split('\n');
    expect(lines).toContain('Title: T');
    expect(lines.filter((l) => l.startsWith('Style: ')).map((l) => l.split(',')[0])).toEqual(['Style: Default', 'Style: AnnLee', 'Style: Translation']);
    expect(lines).toContain('Style: Translation,Arial,20,&H00AAAAAA&,&H00AAAAAA&,&H00000000&,&H80000000&,-1,0,0,0,100,100,0,0,1,2,0,2,0,0,20,1');
    expect(lines).toContain('Dialogue: 0,0:00:01.00,0:00:02.50,AnnLee,e_abcdef123,0,0,0,,Hi \\{x\\}\\Nthere');
    expect(lines).toContain('Dialogue: 1,0:00:01.00,0:00:02.50,Translation,,0,0,20,,Salut');
  });

  it('names speakers without letters after their id and colours them from the hue', () => {
    const out = toAss([cue(1, 0, 1, 'a', { entity_id: 'e_zzzzzz999' })], 'T', entities);
    const style = out.split('\n').find((l) => l.startsWith('Style: Speaker_'))!;
    // hue 120 at s 0.7, l 0.55: rgb(60, 221, 60), written blue-green-red
    expect(style.split(',').slice(0, 5)).toEqual(['Style: Speaker_zzzzzz', 'Arial', '24', '&H003CDD3C&', '&H003CDD3C&']);
    expect(out).not.toContain('Translation');
  });
});

describe('json', () => {
  it('writes the media export file with schema_version 1 and only speakers with lines, their stored tags as a list', () => {
    const entities: Entity[] = [
      entityRecord({ id: 'e7', speaker_id: 's3', name: 'Ann', role: 'Host', image: '/p/speakers/ann.jpg', tags: '["a","b"]' }),
      entityRecord({ id: 'e8', name: 'Silent' }),
    ];
    const text = toJson(
      [cue(1, 1, 2, 'Hi', { entity_id: 'e7', highlights: '[{"s":0}]', text_secondary: '', note: 'n', marker_color: 'red' }), cue(2, 2, 3, '')],
      { id: 4, title: 'Clip' },
      entities,
      new Date('2026-01-02T03:04:05Z'),
    );
    expect(text.split('\n')[1]).toBe('  "schema_version": 1,');
    const v = JSON.parse(text);
    expect(v.exported_at).toBe('2026-01-02T03:04:05.000Z');
    expect(v.video).toEqual({ id: 4, title: 'Clip', duration_secs: null, whisper_model: null, study_note: null });
    expect(v.speakers).toEqual([{ id: 'e7', speaker_id: 's3', name: 'Ann', role: 'Host', hue: 200, description: '', tags: ['a', 'b'], image: 'ann.jpg' }]);
    expect(v.subtitles).toEqual([
      { id: 1, start_time: 1, end_time: 2, text: 'Hi', entity_id: 'e7', is_edited: false, note: 'n', marker_color: 'red', highlights: [{ s: 0 }] },
    ]);
  });
});

describe('export file name', () => {
  it.each([
    ['a/b:c', 'a_b_c'],
    ['  .My "film"?. ', 'My _film__'],
    ['x\\y*z<w>|v', 'x_y_z_w__v'],
    ['...', 'subtitles_9'],
    ['', 'subtitles_9'],
  ])('%j → %j', (title, want) => expect(exportBaseName(title, 9)).toBe(want));
});
