// The speaker library and an item's entities (the speakers attached to it), their pictures and
// which cue each entity speaks.
import type { Entity, Speaker } from '../store/types';
import type { Invoke } from './call';

// An item a speaker appears in.
export interface MediaAppearance {
  video_id: number;
  video_title: string;
  video_path?: string;
  video_activated_path?: string | null;
  entity_id?: string;
  subtitle_count: number;
  total_duration_secs: number;
  first_subtitle?: string | null;
}

// A picture change: keep it, clear it, or set new bytes.
export type ImageOp = { kind: 'keep' } | { kind: 'clear' } | { kind: 'set'; bytes: number[] };

export type SpeakerInput = {
  name: string;
  role: string | null;
  hue: number | null;
  imageBytes: number[] | null;
  description: string | null;
  tags: string | null;
};

export type SpeakerPatch = {
  name: string;
  role: string;
  hue: number;
  imageOp: ImageOp;
  description: string;
  tags: string;
};

export function speakersClient(call: Invoke) {
  return {
    attachSpeakerToMedia: (a: { videoId: number; speakerId: string }) => call<Entity>('attach_speaker_to_media', a),
    clearSpeakerImage: (a: { speakerId: string }) => call<null>('clear_speaker_image', a),
    createSpeaker: (a: { input: SpeakerInput }) => call<Speaker>('create_speaker', a),
    deleteSpeaker: (a: { id: string }) => call<null>('delete_speaker', a),
    detachEntity: (a: { videoId: number; entityId: string }) => call<null>('detach_entity', a),
    getSpeakerMedia: (a: { speakerId: string }) => call<MediaAppearance[]>('get_speaker_media', a),
    listEntities: (a: { videoId: number }) => call<Entity[]>('list_entities', a),
    listSpeakers: () => call<Speaker[]>('list_speakers', {}),
    // Answers how many cues moved to the target.
    mergeEntities: (a: { videoId: number; sourceId: string; targetId: string }) => call<number>('merge_entities', a),
    mergeSpeakers: (a: { sourceId: string; targetId: string }) => call<null>('merge_speakers', a),
    // Answers the stored picture's file name.
    // Moves every line of one speaker of the item to another; answers how many moved.
    reassignEntityCues: (a: { videoId: number; sourceId: string; targetId: string }) => call<number>('reassign_entity_cues', a),
    setSpeakerImage: (a: { speakerId: string; bytes: number[] }) => call<string>('set_speaker_image', a),
    // Answers when it was pinned, or null once unpinned.
    setSpeakerPinned: (a: { id: string; pinned: boolean }) => call<number | null>('set_speaker_pinned', a),
    // A null or empty entity unlinks the cue's speaker.
    setSubtitleEntity: (a: { subtitleId: number; entityId: string | null }) => call<null>('set_subtitle_entity', a),
    updateEntity: (a: { id: string; patch: SpeakerPatch }) => call<null>('update_entity', a),
    updateSpeaker: (a: { id: string; patch: SpeakerPatch }) => call<null>('update_speaker', a),
  };
}
