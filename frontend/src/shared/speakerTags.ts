// A speaker's tags, stored as the JSON text of a list of strings; a text that does not read, and
// anything in the list that is not a string, is no tag.
export function speakerTags(stored: unknown): string[] {
  let list: unknown = stored;
  if (typeof stored === 'string') {
    try {
      list = JSON.parse(stored);
    } catch {
      list = [];
    }
  }
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];
}
