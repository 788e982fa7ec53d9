// The subtitle overlay's prosody mode: the line's words coloured by emphasis, with a mark on the
// most prominent syllable, from the media's prosody words.
import { useEffect, useState } from 'react';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { emphasise, wordsOfCue, type TimedWord } from './rules';
import { api } from '../../../api';
import './messages';

// Loaded words per media and prosody version.
const cache = new Map<string, TimedWord[]>();
const availability = new Map<string, Promise<boolean>>();

function hasProsodyWords(videoId: number, version: number): Promise<boolean> {
  const key = `${videoId}:${version}`;
  let p = availability.get(key);
  if (!p) {
    p = api.prosody.hasProsodyWords({ videoId }).then(
      (has) => has === true,
      (e) => {
        console.warn('has_prosody_words failed:', e);
        availability.delete(key);
        return false;
      },
    );
    availability.set(key, p);
  }
  return p;
}

// Whether the open media has prosody words: its recogniser was the cloud prosody one, else the
// back end says so. A failure counts as none.
function useProsodyAvailable(): boolean {
  const videoId = useApp((s) => s.videoId);
  const model = useApp((s) => s.selectedMedia?.whisper_model);
  const version = useApp((s) => s.prosodyWordsVersion);
  const [known, setKnown] = useState<{ videoId: number; has: boolean } | null>(null);
  useEffect(() => {
    if (videoId == null || model === 'cloud-prosody') return;
    let live = true;
    void hasProsodyWords(videoId, version).then((has) => live && setKnown({ videoId, has }));
    return () => {
      live = false;
    };
  }, [videoId, model, version]);
  if (videoId == null) return false;
  if (model === 'cloud-prosody') return true;
  return known?.videoId === videoId && known.has;
}

function useProsodyWords(enabled: boolean): TimedWord[] | null {
  const videoId = useApp((s) => s.videoId);
  const version = useApp((s) => s.prosodyWordsVersion);
  const key = `${videoId}:${version}`;
  const [words, setWords] = useState<{ key: string; list: TimedWord[] } | null>(null);
  useEffect(() => {
    if (!enabled || videoId == null) return;
    const hit = cache.get(key);
    if (hit) {
      setWords({ key, list: hit });
      return;
    }
    let live = true;
    api.subtitles.listWords({ videoId })
      .then((list) => {
        const clean = Array.isArray(list) ? list : [];
        cache.set(key, clean);
        if (live && appStore.getState().videoId === videoId) setWords({ key, list: clean });
      })
      .catch((e) => console.warn('list_words failed:', e));
    return () => {
      live = false;
    };
  }, [enabled, videoId, key]);
  return words?.key === key ? words.list : null;
}

export function ProsodyModeToggle() {
  const tt = useT();
  const mode = useApp((s) => s.prosodyViewMode);
  const available = useProsodyAvailable();
  const set = (m: string) => appStore.getState().setProsodyViewMode(m);
  return (
    <span role="group" className="prosody-mode" style={{ display: 'inline-flex', gap: '0.2em' }}>
      <button type="button" data-testid="pr-mode-normal" aria-pressed={mode !== 'prosody'} onClick={() => set('normal')}>
        {tt('pr_mode_normal')}
      </button>
      <button
        type="button"
        data-testid="pr-mode-prosody"
        aria-pressed={mode === 'prosody'}
        disabled={!available}
        title={available ? undefined : tt('pr_no_words')}
        onClick={() => set('prosody')}
      >
        {tt('pr_mode_prosody')}
      </button>
    </span>
  );
}

// The main line's text: plain, or in prosody mode the coloured words when the line has any.
export function ProsodyText({ cue }: { cue: Cue }) {
  const mode = useApp((s) => s.prosodyViewMode);
  const available = useProsodyAvailable();
  const on = mode === 'prosody' && available;
  const words = useProsodyWords(on);
  if (!on || !words) return <>{cue.text}</>;
  const line = emphasise(wordsOfCue(words, cue));
  if (line.length === 0) return <>{cue.text}</>;
  return (
    <span data-testid="pr-line">
      {line.map((w, i) => (
        <span key={i} data-emphasis={w.emphasis.toFixed(2)} style={{ color: w.colour, position: 'relative', marginRight: '0.3em' }}>
          {w.text}
          {w.markAt != null && (
            <span
              aria-hidden="true"
              style={{ position: 'absolute', left: `${w.markAt * 100}%`, top: '-0.6em', transform: 'translateX(-50%)', fontSize: '0.6em' }}
            >
              ●
            </span>
          )}
        </span>
      ))}
    </span>
  );
}
