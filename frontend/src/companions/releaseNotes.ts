// The release notes kept in the application and the choice of what to show at start: the notes
// of every version after the one last seen, up to the running one, newest first.
import type { UiLang } from '../i18n/languages';

type Notes = Partial<Record<UiLang, string>> & { en: string };

export const RELEASE_NOTES: Record<string, Notes> = {
  '0.1.9': {
    en: '- Subtitles can be shifted and stretched to match the audio\n- Faster library loading on large collections',
    ko: '- 자막을 오디오에 맞게 이동하고 늘릴 수 있습니다\n- 큰 라이브러리를 더 빨리 불러옵니다',
  },
  '0.2.0': {
    en: '- Vocabulary cards with spaced repetition\n- Dictation practice for single lines\n- Notes with full-text search',
    ko: '- 간격 반복이 있는 단어 카드\n- 한 줄 받아쓰기 연습\n- 전문 검색이 되는 노트',
  },
  '0.2.1': {
    en: '- Pronunciation scores for each repetition\n- Fixes for subtitle import from VTT files',
    ko: '- 반복할 때마다 발음 점수\n- VTT 자막 가져오기 오류 수정',
  },
  '0.3.0': {
    en: '- Speech recognition on your own computer\n- Prosody comparison with the speaker\n- A daily streak with challenges and badges',
    ko: '- 내 컴퓨터에서 하는 음성 인식\n- 화자와 억양 비교\n- 도전 과제와 배지가 있는 연속 학습',
  },
};

// Field by field on the dot-separated numbers, a missing field counting as 0; a field that is not
// a number makes the two versions equal.
export function compareVersions(a: string, b: string): number {
  const pa = a.split('.');
  const pb = b.split('.');
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const fa = pa[i] ?? '0';
    const fb = pb[i] ?? '0';
    if (!/^\d+$/.test(fa) || !/^\d+$/.test(fb)) return 0;
    const d = Number(fa) - Number(fb);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

export interface NotesEntry {
  version: string;
  text: string;
}

// The notes to show when moving from `lastSeen` (null on a first run) to `current`; null when
// nothing is to be shown at all.
export function notesToShow(
  lastSeen: string | null,
  current: string,
  lang: UiLang,
  notes: Record<string, Notes> = RELEASE_NOTES,
): NotesEntry[] | null {
  if (lastSeen == null || compareVersions(lastSeen, current) >= 0) return null;
  return Object.keys(notes)
    .filter((v) => compareVersions(v, lastSeen) > 0 && compareVersions(v, current) <= 0)
    .sort((a, b) => compareVersions(b, a))
    .flatMap((version) => {
      const text = notes[version][lang] ?? notes[version].en;
      return text ? [{ version, text }] : [];
    });
}

// Every version's notes, newest first, each in `lang` or else in English (Help's "Release notes").
export function allNotes(lang: UiLang, notes: Record<string, Notes> = RELEASE_NOTES): NotesEntry[] {
  return Object.keys(notes)
    .sort((a, b) => compareVersions(b, a))
    .flatMap((version) => {
      const text = notes[version][lang] ?? notes[version].en;
      return text ? [{ version, text }] : [];
    });
}

// The entries of a note: its bullet lines.
export function noteEntries(text: string): string[] {
  return text
    .split('\n')
    .filter((l) => l.startsWith('- '))
    .map((l) => l.slice(2).trim());
}
