// The panel's conversation as the view reads it: the one of its mode, kept while the page lives,
// with the learner block of its prompts built once, when the panel first mounts. Card mode starts
// over with every card (an answer still coming for the old one is dropped); the player's
// conversation stays.
import { useEffect, useSyncExternalStore } from 'react';
import { invoke } from '../../bridge/invoke';
import { learnerContext } from '../../shared/assistant/learnerContext';
import type { AssistantMode } from '../../store/slices/assistant';
import { browserStorage } from '../../store/storage';
import { panelConversation } from './conversation';

export function usePanelConversation(mode: AssistantMode, cardKey: string | null) {
  const conv = panelConversation(mode);
  const state = useSyncExternalStore(conv.subscribe, conv.get);
  // Without what is known of the learner, the prompts go without their learner block.
  conv.learner ??= learnerContext(invoke, browserStorage()).catch(() => '');
  useEffect(() => conv.own(mode === 'card' ? cardKey : null), [conv, mode, cardKey]);
  return { conv, ...state };
}
