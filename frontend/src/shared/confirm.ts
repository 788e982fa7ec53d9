// The confirmation queue: requests wait first in, first out; only the head is shown.
import { createStore } from 'zustand/vanilla';

export interface Choice {
  id: string;
  label: string;
  destructive?: boolean;
  armDelayMs?: number;
}

export interface ConfirmRequest {
  title: string;
  body?: string;
  details?: string[];
  cancelLabel?: string;
  choices: Choice[];
}

interface Queued extends ConfirmRequest {
  key: number;
  resolve: (choice: string | null) => void;
}

export const confirmQueue = createStore<{ queue: Queued[] }>()(() => ({ queue: [] }));
let nextKey = 1;

export function ask(request: ConfirmRequest): Promise<string | null> {
  return new Promise((resolve) => {
    confirmQueue.setState((s) => ({ queue: [...s.queue, { ...request, key: nextKey++, resolve }] }));
  });
}

// Answers the head of the queue and shows the next request.
export function answerHead(choice: string | null): void {
  const [head, ...rest] = confirmQueue.getState().queue;
  if (!head) return;
  confirmQueue.setState({ queue: rest });
  head.resolve(choice);
}

// When the frame goes away, every waiting request counts as cancelled.
export function cancelAll(): void {
  const queue = confirmQueue.getState().queue;
  confirmQueue.setState({ queue: [] });
  for (const q of queue) q.resolve(null);
}

export async function confirmAction(o: {
  title: string;
  body?: string;
  details?: string[];
  confirmLabel: string;
  destructive?: boolean;
}): Promise<boolean> {
  const chosen = await ask({
    title: o.title,
    body: o.body,
    details: o.details,
    choices: [{ id: 'confirm', label: o.confirmLabel, destructive: o.destructive ?? true }],
  });
  return chosen === 'confirm';
}
