// The composers' keys: Enter sends, Shift+Enter breaks the line, and nothing is sent while an
// input method is composing.
import type { KeyboardEvent } from 'react';

export function sendOnEnter(send: () => void) {
  return (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    send();
  };
}
