import { describe, expect, it } from 'vitest';
import { readableTextColour, recentColours, useColour } from './colours';
import { memoryStorage } from '../test/fakes';

describe('colours', () => {
  it.each([
    ['#ef4444', '#101010'],
    ['#2563eb', '#ffffff'],
    ['#000000', '#ffffff'],
    ['#ffffff', '#101010'],
    ['#fde047', '#101010'],
  ])('readable text on %s is %s', (bg, want) => expect(readableTextColour(bg)).toBe(want));

  it('keeps recent custom colours first, without palette colours, duplicates or excess', () => {
    const storage = memoryStorage({ 'sub-highlight-recent': '["#111111","bad",3]' });
    expect(recentColours(storage, 'highlight')).toEqual(['#111111']);
    useColour(storage, 'highlight', '#FDE047'); // palette colour, any case
    for (const c of ['#222222', '#333333', '#444444', '#111111', '#555555']) useColour(storage, 'highlight', c);
    expect(recentColours(storage, 'highlight')).toEqual(['#555555', '#111111', '#444444', '#333333']);
    useColour(storage, 'label', '#abcdef');
    useColour(storage, 'label', '#fedcba');
    expect(recentColours(storage, 'label')).toEqual(['#fedcba']);
    useColour(storage, 'textColor', 'red');
    expect(recentColours(storage, 'textColor')).toEqual([]);
  });
});
