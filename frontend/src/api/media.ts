// The media library: items, folders and labels, opening and relinking media, what is derived
// from an item's media (waveform peaks, pitch, spectrogram, scrub previews, clips), and the
// file dialogs and links the library opens.
import type { Cue, MediaItem } from '../store/types';
import type { Invoke } from './call';

export interface LibraryLabel {
  id: number;
  name: string;
  color: string | null;
  created_at?: number;
  video_count?: number;
}

export interface LibraryFolder {
  id: number;
  name: string;
  color: string | null;
  sort_order?: number;
  created_at?: number;
  video_count?: number;
}

// An item of the library; times are ms since 1970, but `created_at` is the stored time-stamp text
// ("" when there is none).
export interface LibraryItem extends MediaItem {
  id: number;
  path: string;
  title: string;
  created_at: string;
  subtitle_count: number;
  activated_path: string | null;
  is_enhanced: boolean;
  duration_secs: number | null;
  whisper_model: string | null;
  deleted_at: number | null;
  folder_id: number | null;
  last_opened_at: number | null;
  quillmere_import_title: string | null;
  quillmere_import_at: number | null;
  quillmere_import_cue_count: number | null;
  labels: { id: number; name: string; color: string | null }[];
  media_missing: boolean;
}

// What deleting an item takes with it.
export interface DeletionImpact {
  total_disk_bytes: number;
  subtitle_count: number;
  vocab_card_count: number;
  review_log_count: number;
  note_embedding_count: number;
  vocab_cards_with_audio?: number;
  has_media_file?: boolean;
  is_already_media_deleted?: boolean;
}

export type DeleteMode = 'media_only' | 'media_and_data';

// [video id, cues, the file played in place of the media or null, whether that file is an enhanced track].
// The blocks of a subtitle file handed to open_video that gave no cue. The page opens media with
// no subtitle file (srtPath null), so its answers never carry it.
export interface SkippedBlocks {
  skippedBlocks: number;
  firstSkippedLine: string;
}
export type OpenAnswer = [number, Cue[], string | null, boolean, SkippedBlocks?];

export interface RelinkCandidate {
  video_id: number;
  title: string;
  old_path: string;
}

// Where each cell of a scrub-preview sheet is and which time it shows.
export interface SpriteIndex {
  // What the sprite was made from, so that a changed file gets a new one.
  version?: number;
  sourceSize?: number;
  sourceMtimeMs?: number;
  cols: number;
  rows: number;
  cellW: number;
  cellH: number;
  times: number[];
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

type MediaFile = { videoId: number; videoPath: string };

export function mediaClient(call: Invoke) {
  return {
    addLabelToVideo: (a: { videoId: number; labelId: number }) => call<null>('add_label_to_video', a),
    addLabelToVideos: (a: { videoIds: number[]; labelId: number }) => call<null>('add_label_to_videos', a),
    createFolder: (a: { name: string; color: string | null }) => call<number>('create_folder', a),
    createLabel: (a: { name: string; color: string | null }) => call<number>('create_label', a),
    deleteFolder: (a: { folderId: number }) => call<null>('delete_folder', a),
    deleteLabel: (a: { labelId: number }) => call<null>('delete_label', a),
    // Answers the files it could not remove.
    deleteVideo: (a: { videoId: number; mode: DeleteMode; confirmed: boolean }) => call<string[]>('delete_video', a),
    ensureScrubSprite: (a: MediaFile) => call<{ spritePath?: string; index?: SpriteIndex }>('ensure_scrub_sprite', a),
    exportMediaClip: (a: { videoPath: string; startMs: number; endMs: number; outPath: string; asVideo: boolean }) =>
      call<null>('export_media_clip', a),
    findRelinkCandidate: (a: { newPath: string }) => call<RelinkCandidate[]>('find_relink_candidate', a),
    getAllVideos: () => call<LibraryItem[]>('get_all_videos', {}),
    getDeletionImpact: (a: { videoId: number }) => call<DeletionImpact>('get_deletion_impact', a),
    // The pitch contour's values as raw bytes.
    getPitchContour: (a: MediaFile) => call<ArrayBuffer>('get_pitch_contour', a),
    // The spectrogram as raw bytes.
    getSpectrogram: (a: MediaFile) => call<ArrayBuffer>('get_spectrogram', a),
    getVideoById: (a: { videoId: number }) => call<LibraryItem | null>('get_video_by_id', a),
    getVideoFps: (a: { videoPath: string }) => call<number | null>('get_video_fps', a),
    // The peak file as raw bytes.
    getWaveform: (a: MediaFile) => call<ArrayBuffer>('get_waveform', a),
    getWaveformViewMode: (a: { videoId: number }) => call<string | null>('get_waveform_view_mode', a),
    getWaveformZoom: (a: MediaFile & { targetSamplesPerPeak: number }) => call<ArrayBuffer>('get_waveform_zoom', a),
    importSample: () =>
      call<{ videoId: number; subtitles: Cue[]; path: string; title: string; activatedPath: string | null; isEnhanced: boolean }>('import_sample', {}),
    listFolders: () => call<LibraryFolder[]>('list_folders', {}),
    listLabels: () => call<LibraryLabel[]>('list_labels', {}),
    openNoteLink: (a: { url: string }) => call<null>('open_note_link', a),
    openUrl: (a: { url: string }) => call<null>('open_url', a),
    openVideo: (a: { videoPath: string; srtPath: string | null }) => call<OpenAnswer>('open_video', a),
    pickTextFile: (a: { filters: FileFilter[]; title?: string }) => call<string | null>('pick_text_file', a),
    readSubtitleFile: (a: { path: string }) => call<string>('read_subtitle_file', a),
    relinkVideo: (a: { videoId: number; newPath: string }) => call<null>('relink_video', a),
    removeLabelFromVideo: (a: { videoId: number; labelId: number }) => call<null>('remove_label_from_video', a),
    removeLabelFromVideos: (a: { videoIds: number[]; labelId: number }) => call<null>('remove_label_from_videos', a),
    renameFolder: (a: { folderId: number; name: string }) => call<null>('rename_folder', a),
    renameLabel: (a: { labelId: number; name: string }) => call<null>('rename_label', a),
    // Answers the path written, or null when the learner cancelled.
    saveTextDialog: (a: { defaultName: string; content: string; filters: FileFilter[] }) => call<string | null>('save_text_dialog', a),
    setLabelColor: (a: { labelId: number; color: string }) => call<null>('set_label_color', a),
    setLabelOrder: (a: { labelIds: number[] }) => call<null>('set_label_order', a),
    setVideoFolder: (a: { videoId: number; folderId: number | null }) => call<null>('set_video_folder', a),
    setVideosFolder: (a: { videoIds: number[]; folderId: number | null }) => call<null>('set_videos_folder', a),
    setVideoTitle: (a: { videoId: number; title: string }) => call<null>('set_video_title', a),
    setWaveformViewMode: (a: { videoId: number; mode: 'single' | 'multi' }) => call<null>('set_waveform_view_mode', a),
  };
}
