// Where the panel puts the focus and the chat's scroll: opening focuses the input after 50 ms; the
// focus a closed part held goes back to what opened it (the face button for the panel, the
// settings button for the settings page); the chat follows its newest text.
import { useCallback, useEffect, useRef } from 'react';
import { returnFocus } from './focus';
import type { Page } from './assistantModel';

const OPEN_FOCUS_MS = 50;

export function usePanelFocus(open: boolean, page: Page, messages: unknown, streamText: string) {
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const faceButton = useRef<HTMLButtonElement>(null);
  const gear = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => inputRef.current?.focus(), OPEN_FOCUS_MS);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    const el = listRef.current;
    if (el) requestAnimationFrame(() => (el.scrollTop = el.scrollHeight));
  }, [messages, streamText]);

  const was = useRef({ open, page });
  useEffect(() => {
    if (was.current.open && !open) returnFocus(faceButton.current);
    else if (was.current.page === 'settings' && page === 'chat') returnFocus(gear.current);
    was.current = { open, page };
  }, [open, page]);

  const focusInput = useCallback(() => inputRef.current?.focus(), []);
  return { inputRef, listRef, faceButton, gear, focusInput };
}
