import { expect, it } from 'vitest';
import { checkDetailTimes } from './rules';

it.each([
  ['1.5', '2.25', { ok: true, start: 1.5, end: 2.25 }],
  ['0', '0.2', { ok: true, start: 0, end: 0.2 }],
  ['2', '2', { ok: false, key: 'cd_end_before_start' }],
  ['3', '1', { ok: false, key: 'cd_end_before_start' }],
  ['-1', '1', { ok: false, key: 'cd_end_before_start' }],
  ['a', '1', { ok: false, key: 'cd_end_before_start' }],
])('the times %j to %j save as %j', (start, end, want) => expect(checkDetailTimes(start, end)).toEqual(want));
