// The views' feature folders keep to themselves: a file may import from its own folder, from the
// folders above it (the screen's shared parts), from the folders below it (the features it is made
// of), and from another feature only through that feature's public `index.ts`. What two features
// share belongs in `shared/` or in the owner's `index.ts`.
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob(['./**/*.ts', './**/*.tsx'], { query: '?raw', import: 'default', eager: true }) as Record<
  string,
  string
>;

const dirOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf('/')));

// `spec` imported from `from` (both relative to views/), as a path relative to views/ without an
// extension, or null when it leaves views/ or is not relative.
export function resolveImport(from: string, spec: string): string | null {
  if (!spec.startsWith('.')) return null;
  const parts = dirOf(from).split('/').filter(Boolean);
  for (const seg of spec.split('/')) {
    if (seg === '.' || seg === '') continue;
    if (seg === '..') {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(seg);
  }
  return parts.join('/').replace(/\.tsx?$/, '');
}

// Whether `from` importing `target` (a module path, or a folder meaning its index.ts) reaches into
// another feature's inner files.
export function crossesFeature(from: string, target: string, isFolder: boolean): boolean {
  if (isFolder) return false;
  const a = dirOf(from);
  const b = dirOf(target);
  const within = (inner: string, outer: string) => outer === '' || inner === outer || inner.startsWith(`${outer}/`);
  return !within(a, b) && !within(b, a);
}

function crossings(): string[] {
  const files = Object.keys(sources).map((k) => k.replace(/^\.\//, ''));
  const modules = new Set(files.map((f) => f.replace(/\.tsx?$/, '')));
  const importLine = /(?:^|\n)\s*(?:import|export)\b[^'"]*?from\s*['"]([^'"]+)['"]|(?:^|\n)\s*import\s*['"]([^'"]+)['"]/g;
  const out: string[] = [];
  for (const file of files) {
    for (const m of sources[`./${file}`].matchAll(importLine)) {
      const target = resolveImport(file, m[1] ?? m[2]);
      if (target === null || target.endsWith('.css')) continue;
      const isFolder = !modules.has(target) && (modules.has(`${target}/index`) || target === '');
      const module = modules.has(target) ? target : isFolder ? `${target}/index` : target;
      if (crossesFeature(file, module, isFolder)) out.push(`${file} -> ${target}`);
    }
  }
  return out.sort();
}

describe('imports between the views’ features', () => {
  it.each([
    ['study/session/dictation.ts', 'study/dashboard/StudySettings', false, true],
    ['study/session/dictation.ts', 'study/dashboard', true, false],
    ['study/session/dictation.ts', 'study/messages', false, false],
    ['study/session/dictation.ts', 'study/session/rules', false, false],
    ['study/VocabularyStudyView.tsx', 'study/browse/BrowseTab', false, false],
    ['SubtitlePanel.tsx', 'player/playback/actions', false, false],
    ['chat/settings/VoiceSection.tsx', 'chat/chatSettings', false, false],
    ['feedback/LiveLesson.tsx', 'chat/chatSettings', false, true],
    ['player/waveform/WaveformPanel.tsx', 'player/clip/rules', false, true],
  ])('%s importing %s (a folder: %s) crosses: %s', (from, target, isFolder, crosses) =>
    expect(crossesFeature(from, target, isFolder)).toBe(crosses),
  );

  it('resolves relative paths within views/', () => {
    expect(resolveImport('study/session/SessionScreen.tsx', '../../assistant/cardContext')).toBe('assistant/cardContext');
    expect(resolveImport('study/session/SessionScreen.tsx', '../SentenceFlow.tsx')).toBe('study/SentenceFlow');
    expect(resolveImport('study/VocabularyStudyView.tsx', '../../store')).toBeNull();
    expect(resolveImport('study/VocabularyStudyView.tsx', 'react')).toBeNull();
  });

  it('no file reaches into another feature’s inner files', () => expect(crossings()).toEqual([]));
});
