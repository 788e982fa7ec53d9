// The speaker editor's rules: how a speaker's tags are read and stored.
import { speakerTags } from '../../../shared/speakerTags';

// Tags are stored as the JSON text of a list of strings; the field holds them comma-separated.
export const tagsText = (tags: unknown): string => speakerTags(tags).join(', ');

export const tagsJson = (text: string) =>
  JSON.stringify([...new Set(text.split(',').map((t) => t.trim()).filter(Boolean))]);
