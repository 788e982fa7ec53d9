import { describe, expect, it } from 'vitest';
import { fakeInvoke } from '../test/fakes';
import { parseLearnerProfile, profileLevel, saveProfileLevel } from './learnerProfile';

it.each([
  [null, {}],
  ['', {}],
  ['{"level":"B1","topics":["travel"]}', { level: 'B1', topics: ['travel'] }],
  ['{broken', null],
  ['[1]', null],
  ['null', null],
  ['"B1"', null],
])('the stored profile %j reads as %j', (raw, want) => expect(parseLearnerProfile(raw)).toEqual(want));

describe('level per study language in the learner profile', () => {
  it('reads and writes English in level and other languages in levels, keeping other fields', async () => {
    let stored: string | null = JSON.stringify({ level: 'B1', goals: 'talk', levels: { ko: 'A2' } });
    const invoke = fakeInvoke({
      setting_get: () => stored,
      setting_set: (a) => void (stored = a.value as string),
    });
    expect(await profileLevel(invoke, 'en')).toBe('B1');
    expect(await profileLevel(invoke, 'ko')).toBe('A2');
    expect(await profileLevel(invoke, 'fr')).toBe('');
    await saveProfileLevel(invoke, 'fr', 'C1');
    await saveProfileLevel(invoke, 'en', 'B2');
    await saveProfileLevel(invoke, 'ko', '');
    expect(JSON.parse(stored!)).toEqual({ level: 'B2', goals: 'talk', levels: { fr: 'C1' } });
  });

  it('never overwrites a profile it cannot read', async () => {
    const invoke = fakeInvoke({ setting_get: () => '{broken', setting_set: () => null });
    await expect(saveProfileLevel(invoke, 'en', 'B2')).rejects.toThrow(/could not be read/);
    expect(invoke.called('setting_set')).toEqual([]);
    const empty = fakeInvoke({ setting_get: () => null, setting_set: () => null });
    await saveProfileLevel(empty, 'de', 'A1');
    expect(JSON.parse(empty.called('setting_set')[0].args.value as string)).toEqual({ levels: { de: 'A1' } });
  });
});
