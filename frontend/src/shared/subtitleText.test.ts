import { describe, expect, it } from 'vitest';
import { formatFromPath, parseSubtitleText } from './subtitleText';

describe('timed-block reader', () => {
  it('reads SRT times, with a one-digit fraction counting as milliseconds', () => {
    const srt = ['1', '00:00:01,5 --> 00:00:02,250', 'Hello', 'world', '', '2', '1:02:03.004 --> 1:02:04.000 X:1', 'Again', ''].join('\r\n');
    expect(parseSubtitleText('SRT', srt)).toEqual([
      { start: 1.005, end: 2.25, text: 'Hello world' },
      { start: 3723.004, end: 3724, text: 'Again' },
    ]);
  });

  it('ignores the WebVTT header and cue settings, strips tags and entities, drops empty cues', () => {
    const vtt = [
      'WEBVTT',
      '',
      '00:01.000 --> 00:02.000 align:start position:10%',
      '<v Ann><c.yellow>Tom &amp; Jerry</c></v> <00:01.500>now&nbsp;here&lrm;',
      '',
      '00:03.000 --> 00:04.000',
      '<i></i>&lrm;',
      '',
      '00:05.000 --> 00:06.000',
      '{\\an8}Top <br> line',
    ].join('\n');
    expect(parseSubtitleText('vtt', vtt)).toEqual([
      { start: 1, end: 2, text: 'Tom & Jerry now here' },
      { start: 5, end: 6, text: 'Top <br> line' },
    ]);
  });

  it('ends a cue at a number line that is followed by a timing line', () => {
    const srt = '1\n00:00:01,000 --> 00:00:02,000\nFirst\n2\n00:00:03,000 --> 00:00:04,000\nSecond\n';
    expect(parseSubtitleText('srt', srt).map((c) => c.text)).toEqual(['First', 'Second']);
    const numberInText = '1\n00:00:01,000 --> 00:00:02,000\nCount\n42\nmore\n';
    expect(parseSubtitleText('srt', numberInText)[0].text).toBe('Count 42 more');
  });
});

describe('dialogue reader', () => {
  const head = '[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n';
  it('reads dialogue lines and folds same-timed Translation lines into the previous cue', () => {
    const ass =
      head +
      'Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Hello,\\Nthere\n' +
      'Dialogue: 0,0:00:01.00,0:00:02.50,Translation,,0,0,0,,Bonjour\n' +
      'Dialogue: 0,0:00:03.123,0:00:04.00,Translation,,0,0,0,,Own cue\n' +
      'Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0\n' +
      'Dialogue: 0,bad,0:00:07.00,Default,,0,0,0,,{\\pos(1,2)}\n';
    expect(parseSubtitleText('ass', ass)).toEqual([
      { start: 1, end: 2.5, text: 'Hello, there', textSecondary: 'Bonjour' },
      { start: 3.12, end: 4, text: 'Own cue' },
    ]);
  });
});

describe('JSON reader', () => {
  it('prefers `subtitles` over `cues` and reads the optional fields', () => {
    const doc = {
      cues: [{ start: 9, end: 10, text: 'not this' }],
      subtitles: [
        {
          start_time: 1,
          start: 99,
          end: 2,
          content: '  Hi  ',
          note: ' <p onclick="x()">n<script>bad()</script></p> ',
          marker_color: 'none',
          text_secondary: ' Salut ',
          entity_id: 's1',
          highlights: [{ exact: 'Hi', prefix: '', suffix: '', color: '#fde047' }],
        },
        { start: 'x', end: null, text: 'kept at zero', marker_color: '#ff0000', entity_id: 's2' },
        { start: 3, end: 4, text: '   ' },
      ],
      speakers: [{ id: 's1', name: 'Ann', hue: 200, role: 'host' }, { id: 's2', name: '' }, { id: 3, name: 'Bob' }],
    };
    expect(parseSubtitleText('json', JSON.stringify(doc))).toEqual([
      {
        start: 1,
        end: 2,
        text: 'Hi',
        note: '<p>n</p>',
        textSecondary: 'Salut',
        speakerName: 'Ann',
        speakerHue: 200,
        speakerRole: 'host',
        highlights: JSON.stringify([{ exact: 'Hi', prefix: '', suffix: '', color: '#fde047' }]),
      },
      { start: 0, end: 0, text: 'kept at zero', markerColor: '#ff0000' },
    ]);
  });

  it('gives no cues for a document that is not JSON', () => {
    expect(parseSubtitleText('json', '{"subtitles": [')).toEqual([]);
    expect(parseSubtitleText('json', '[{"start":1,"end":2,"text":"a"}]')).toHaveLength(1);
  });
});

it.each([
  ['a/b/movie.VTT', 'vtt'],
  ['x.ssa', 'ass'],
  ['x.ass', 'ass'],
  ['x.json', 'json'],
  ['x.txt', 'srt'],
  ['noext', 'srt'],
])('format of %s is %s', (path, want) => expect(formatFromPath(path)).toBe(want));
