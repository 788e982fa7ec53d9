import { describe, expect, it } from 'vitest';
import { fileNameOf, missingMediaId } from './rules';

describe('the missing file of an opened item', () => {
  it.each([
    ['MEDIA_MISSING:8', 8],
    ['MEDIA_MISSING:42 ', 42],
    ['MEDIA_MISSING:', null],
    ['MEDIA_MISSING:-3', null],
    ['MEDIA_MISSING:8x', null],
    ['Could not open MEDIA_MISSING:8', null],
    ['MEDIA_MISSING:99999999999999999999', null],
    [new Error('MEDIA_MISSING:8'), null],
    [undefined, null],
  ])('%s names item %s', (error, id) => expect(missingMediaId(error)).toBe(id));

  it.each([
    ['/home/a/videos/Lesson one.mp4', 'Lesson one.mp4'],
    ['C:\\Users\\a\\clip.webm', 'clip.webm'],
    ['/media/folder/', 'folder'],
    ['clip.mp4', 'clip.mp4'],
  ])('%s is shown as %s', (path, name) => expect(fileNameOf(path)).toBe(name));
});
