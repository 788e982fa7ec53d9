import { describe, expect, it } from 'vitest';
import { compareVersions, noteEntries, notesToShow } from './releaseNotes';

describe('release notes', () => {
  it.each([
    ['0.3.0', '0.2.1', 1],
    ['0.2.0', '0.2', 0],
    ['0.10.0', '0.9.0', 1],
    ['0.3.x', '0.3.1', 0],
    ['1', '0.9.9', 1],
  ])('%s against %s is %i', (a, b, order) => {
    expect(compareVersions(a, b)).toBe(order);
  });

  it('lists what is new since the last version seen, newest first, in the interface language or English', () => {
    expect(notesToShow('0.2.0', '0.3.0', 'en')?.map((e) => e.version)).toEqual(['0.3.0', '0.2.1']);
    expect(notesToShow(null, '0.3.0', 'en')).toBeNull();
    expect(notesToShow('0.3.0', '0.3.0', 'en')).toBeNull();
    const ja = notesToShow('0.2.1', '0.3.0', 'ja')!;
    expect(ja[0].text).toContain('Speech recognition');
    const ko = notesToShow('0.2.1', '0.3.0', 'ko')!;
    expect(ko[0].text).not.toContain('Speech recognition');
    // Past the newest note: nothing to list, but the dialog still says so.
    expect(notesToShow('0.3.0', '0.4.0', 'en')).toEqual([]);
  });

  it('takes the bullet lines as entries', () => {
    expect(noteEntries('Intro\n- one\n- two \nnot a bullet')).toEqual(['one', 'two']);
  });
});
