// An item's cues: reading, editing, splitting and merging them, their secondary text, notes,
// markers and highlights, word timings, and importing a subtitle file's cues.
import type { Cue } from '../store/types';
import type { Invoke } from './call';

// A word of `list_words`, times in ms.
export interface WordTiming {
  id?: number;
  video_id?: number;
  start_time: number;
  end_time: number;
  text: string;
  speaker?: string | null;
  confidence?: number;
  prosody_json?: string | null;
}

export type ImportedCue = {
  start: number;
  end: number;
  text: string;
  note?: string | null;
  marker_color?: string | null;
  text_secondary?: string | null;
  speaker_name?: string | null;
  speaker_hue?: number | null;
  speaker_role?: string | null;
};

export function subtitlesClient(call: Invoke) {
  return {
    cancelGeneration: () => call<null>('cancel_generation', {}),
    clearSecondarySubtitles: (a: { videoId: number }) => call<Cue[]>('clear_secondary_subtitles', a),
    countVocabCardsForSubtitles: (a: { subtitleIds: number[] }) => call<number>('count_vocab_cards_for_subtitles', a),
    // Times in seconds; an empty entity leaves the cue without a speaker.
    createSubtitle: (a: { videoId: number; startTime: number; endTime: number; text: string; entityId: string }) => call<Cue>('create_subtitle', a),
    deleteSubtitlesBatch: (a: { subtitleIds: number[] }) => call<null>('delete_subtitles_batch', a),
    duplicateSubtitle: (a: { subtitleId: number; gapMs: number }) => call<Cue>('duplicate_subtitle', a),
    getSubtitles: (a: { videoId: number }) => call<Cue[]>('get_subtitles', a),
    // Replaces the item's cues with the file's; answers them as stored.
    importSubtitles: (a: { videoId: number; cues: ImportedCue[]; sourceTitle: string | null }) => call<Cue[]>('import_subtitles', a),
    listWords: (a: { videoId: number }) => call<WordTiming[]>('list_words', a),
    // Answers the id of the cue that was kept.
    mergeSubtitles: (a: { subtitleIds: number[] }) => call<number>('merge_subtitles', a),
    setSecondarySubtitles: (a: { videoId: number; entries: { id: number; text_secondary: string }[]; replaceAll: boolean }) =>
      call<Cue[]>('set_secondary_subtitles', a),
    // Answers the ids of the two cues (the left keeps the original's).
    splitSubtitle: (a: { subtitleId: number; splitTime: number; leftText: string; rightText: string }) => call<number[]>('split_subtitle', a),
    // Times in seconds; a null speaker unlinks the cue's speaker.
    updateSubtitle: (a: { subtitleId: number; text: string; startTime: number; endTime: number; speaker: string | null }) =>
      call<Cue>('update_subtitle', a),
    updateSubtitleHighlights: (a: { subtitleId: number; highlights: string }) => call<null>('update_subtitle_highlights', a),
    updateSubtitleMarker: (a: { subtitleId: number; color: string }) => call<null>('update_subtitle_marker', a),
    updateSubtitleNote: (a: { subtitleId: number; note: string }) => call<null>('update_subtitle_note', a),
  };
}
