// A subtitle generation run (local or cloud), its cues laid under the second subtitle again.
import type { Invoke } from '../../../store/appStore';
import type { Cue } from '../../../store/types';
import { reapplySecondTrack, type Reapplied } from '../../../shared/subtitleTracks';
import { apiOf } from '../../../api';
import { classifyGenerationError, type GenerationFailure, type GenerationOptions } from './rules';

export interface GenerationDeps {
  invoke: Invoke;
  accessToken(): Promise<string | null>;
}

export type GenerationOutcome =
  | { kind: 'done'; cues: Cue[]; reapplied: Reapplied | null; entitiesReloaded: boolean }
  | { kind: 'sign-in' }
  | GenerationFailure;

// One run. The back end stores the new cues as the main subtitle and answers them; a second
// subtitle track is then laid onto them again.
export async function runGeneration(
  deps: GenerationDeps,
  o: GenerationOptions & { videoId: number; videoPath: string },
): Promise<GenerationOutcome> {
  let answer: unknown;
  try {
    if (o.method === 'local') {
      answer = await apiOf(deps.invoke).speech.generateSubtitles({ videoId: o.videoId, videoPath: o.videoPath, language: o.language });
    } else {
      const accessToken = await deps.accessToken();
      if (!accessToken) return { kind: 'sign-in' };
      answer =
        o.method === 'cloud'
          ? await apiOf(deps.invoke).speech.generateSubtitlesCloud({ videoId: o.videoId, videoPath: o.videoPath, accessToken, language: o.language })
          : await apiOf(deps.invoke).speech.generateSubtitlesDiarized({
              videoId: o.videoId,
              videoPath: o.videoPath,
              accessToken,
              numSpeakers: o.numSpeakers,
              language: o.language,
            });
    }
  } catch (e) {
    return classifyGenerationError(e);
  }
  let cues = (Array.isArray(answer) ? answer : []) as Cue[];
  cues = [...cues].sort((a, b) => a.start_time - b.start_time);
  // Without the second track the new cues show alone, as after a fresh generation.
  const reapplied = await reapplySecondTrack(deps.invoke, o.videoId, cues).catch(() => null);
  if (reapplied && Array.isArray(reapplied.saved)) cues = [...(reapplied.saved as Cue[])].sort((a, b) => a.start_time - b.start_time);
  return { kind: 'done', cues, reapplied, entitiesReloaded: o.method === 'diarized' };
}
