import { describe, expect, it } from 'vitest';
import { highlightSegments, newHighlight, parseHighlights } from './highlights';

const yellow = '#fde047';

describe('parseHighlights', () => {
  it('reads a valid list and rejects the whole list for one bad entry', () => {
    const ok = { exact: 'a'.repeat(500), prefix: '', suffix: 'x'.repeat(32), color: yellow };
    expect(parseHighlights(JSON.stringify([ok]))).toHaveLength(1);
    for (const bad of [
      { ...ok, exact: 'a'.repeat(501) },
      { ...ok, exact: '' },
      { ...ok, prefix: 'p'.repeat(33) },
      { exact: 'a', prefix: '', suffix: '' }, // no colour
      { ...ok, color: 'yellow' },
      { ...ok, textColor: '#12345' },
    ]) {
      expect(parseHighlights(JSON.stringify([ok, bad]))).toEqual([]);
    }
    expect(parseHighlights('not json')).toEqual([]);
    expect(parseHighlights('{"exact":"a"}')).toEqual([]);
  });
});

describe('highlight anchoring', () => {
  it('places a highlight at the occurrence whose surroundings match best', () => {
    const text = 'the cat and the cat sat';
    const second = newHighlight(text, 16, 19, { color: yellow });
    expect(second).toEqual({ exact: 'cat', prefix: 'the cat and the ', suffix: ' sat', color: yellow });
    expect(highlightSegments(text, [second])).toEqual([
      { text: 'the cat and the ' },
      { text: 'cat', highlight: second },
      { text: ' sat' },
    ]);
    // Without context the first occurrence wins.
    const bare = { exact: 'cat', prefix: '', suffix: '', color: yellow };
    expect(highlightSegments(text, [bare])[1]).toEqual({ text: 'cat', highlight: bare });
    expect(highlightSegments(text, [bare])[0].text).toBe('the ');
  });

  it('draws only the first of two overlapping highlights and skips one that is not found', () => {
    const a = { exact: 'hello wor', prefix: '', suffix: '', color: yellow };
    const b = { exact: 'world', prefix: '', suffix: '', textColor: '#dc2626' };
    const gone = { exact: 'xyz', prefix: '', suffix: '', color: yellow };
    expect(highlightSegments('hello world', [gone, a, b])).toEqual([{ text: 'hello wor', highlight: a }, { text: 'ld' }]);
  });
});
