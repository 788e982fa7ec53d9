// The speaker editor's rules: how a speaker's tags are read and stored.

// Tags are stored as the JSON text of a list of strings; the field holds them comma-separated.
export function tagsText(tags: unknown): string {
  let list: unknown = tags;
  if (typeof tags === 'string') {
    try {
      list = JSON.parse(tags);
    } catch {
      list = [];
    }
  }
  return Array.isArray(list) ? list.filter((x) => typeof x === 'string').join(', ') : '';
}

export const tagsJson = (text: string) =>
  JSON.stringify([...new Set(text.split(',').map((t) => t.trim()).filter(Boolean))]);
