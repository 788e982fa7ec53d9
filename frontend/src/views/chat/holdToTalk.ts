// Push-to-talk in the composer: while the learner holds the microphone button, or Ctrl+D (⌘D on a
// Mac), the back end records; letting go stops it and the words heard are put into the message.
import { useEffect, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { api } from '../../api';
import { isMacPlatform } from '../../keyboard/combo';
import { lowerVoiceCapture, raiseVoiceCapture } from '../../shared/assistant/faceSignals';

// Each recording gets an id of its own; the back end refuses 0.
let lastSession = Date.now();
const nextSession = () => ++lastSession;

export const holdKeyLabel = () => (isMacPlatform() ? '⌘D' : 'Ctrl+D');

const isHoldKey = (e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }) =>
  (e.key === 'd' || e.key === 'D') && (isMacPlatform() ? e.metaKey : e.ctrlKey) && !e.altKey && !e.shiftKey;

// Puts dictated words at the end of what is typed, a space between them.
export function withDictation(typed: string, heard: string): string {
  const words = heard.trim();
  if (!words) return typed;
  return typed && !/\s$/.test(typed) ? `${typed} ${words}` : typed + words;
}

export function useHoldToTalk(onHeard: (text: string) => void, onError: (error: string) => void) {
  const [recording, setRecording] = useState(false);
  const [transcribing, setTranscribing] = useState(false);
  const session = useRef<number | null>(null);
  const live = useRef(true);
  const handlers = useRef({ onHeard, onError });
  handlers.current = { onHeard, onError };
  // Lowers the face's voice capture of the running recording, once.
  const heard = useRef<() => void>(() => undefined);

  const begin = () => {
    if (session.current !== null || transcribing) return;
    const id = nextSession();
    session.current = id;
    setRecording(true);
    raiseVoiceCapture();
    let lowered = false;
    const lower = () => {
      if (!lowered) lowerVoiceCapture();
      lowered = true;
    };
    heard.current = lower;
    api.voice
      .voiceInputStart({ sessionId: id })
      .then((text) => {
        if (live.current && typeof text === 'string') handlers.current.onHeard(text);
      })
      .catch((e) => {
        if (live.current) handlers.current.onError(String(e));
      })
      .finally(() => {
        lower();
        if (session.current === id) session.current = null;
        if (!live.current) return;
        setRecording(false);
        setTranscribing(false);
      });
  };

  const release = () => {
    const id = session.current;
    if (id === null) return;
    setRecording(false);
    setTranscribing(true);
    heard.current();
    // The input ends with the hold either way; a stop that fails leaves nothing to undo.
    void api.voice.voiceInputStop({ sessionId: id }).catch(() => undefined);
  };
  const releaseRef = useRef(release);
  releaseRef.current = release;

  // Leaving the composer mid-recording stops it.
  useEffect(
    () => () => {
      live.current = false;
      releaseRef.current();
    },
    [],
  );

  return {
    recording,
    transcribing,
    // Keys of the composer: the hold key starts (its auto-repeat ignored), letting go of it or of
    // its modifier stops.
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
      if (!isHoldKey(e)) return false;
      e.preventDefault();
      if (!e.repeat) begin();
      return true;
    },
    onKeyUp: (e: KeyboardEvent<HTMLElement>) => {
      if (session.current === null) return;
      if (e.key === 'd' || e.key === 'D' || e.key === 'Control' || e.key === 'Meta') release();
    },
    button: {
      onPointerDown: (e: { preventDefault: () => void }) => {
        e.preventDefault();
        begin();
      },
      onPointerUp: release,
      onPointerLeave: release,
      onBlur: release,
    },
  };
}
