// The learner's context for the chat's turns, read once for the view.
import { useRef } from 'react';
import { invoke } from '../../bridge/invoke';
import { learnerContext } from '../../shared/assistant/learnerContext';
import type { KeyValueStorage } from '../../store/storage';

export function useLearnerContext(storage: KeyValueStorage) {
  const learner = useRef<Promise<string> | null>(null);
  // Without the learner's context the chat answers without personalising.
  if (!learner.current) learner.current = learnerContext(invoke, storage).catch(() => '');
  return learner;
}
