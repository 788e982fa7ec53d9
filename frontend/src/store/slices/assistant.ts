// The floating assistant panel's open state, shared by the player layout, card study and the
// entry points that open it with a question ready (the study word menu's "Ask AI about it").
import type { SliceCreator } from './context';

export type AssistantMode = 'media' | 'card';

export interface AssistantPanelRequest {
  mode: AssistantMode;
  // Text put in the panel's input, not sent: the learner reads and sends it.
  draft?: string;
}

export interface AssistantSlice {
  assistantOpen: boolean;
  assistantMode: AssistantMode;
  assistantDraft: string;
  // Counts the openings with a draft, so that the panel takes a draft once even when it repeats.
  assistantDraftSeq: number;
  // The item last put into the panel's memory: each goes in once while the page lives.
  memoryIndexedVideo: number | null;
  setMemoryIndexedVideo(videoId: number): void;
  openAssistantPanel(request: AssistantPanelRequest): void;
  toggleAssistantPanel(mode: AssistantMode): void;
  closeAssistantPanel(): void;
  // The panel took the draft into its input.
  consumeAssistantDraft(): void;
}

export const createAssistantSlice: SliceCreator<AssistantSlice> = ({ set, get }) => ({
  assistantOpen: false,
  assistantMode: 'media',
  assistantDraft: '',
  assistantDraftSeq: 0,
  memoryIndexedVideo: null,
  setMemoryIndexedVideo: (memoryIndexedVideo) => set({ memoryIndexedVideo }),
  openAssistantPanel: ({ mode, draft }) =>
    set({
      assistantOpen: true,
      assistantMode: mode,
      ...(draft ? { assistantDraft: draft, assistantDraftSeq: get().assistantDraftSeq + 1 } : {}),
    }),
  toggleAssistantPanel: (mode) =>
    set(get().assistantOpen && get().assistantMode === mode ? { assistantOpen: false } : { assistantOpen: true, assistantMode: mode }),
  closeAssistantPanel: () => set({ assistantOpen: false }),
  consumeAssistantDraft: () => set({ assistantDraft: '' }),
});

// For callers outside components (menus, keyboard handlers): opens the page's panel. The page's
// store binds itself here when it is made (store/index.ts), so this module needs no import of it.
let pageStore: { getState(): AssistantSlice } | null = null;

export function bindAssistantPanel(store: { getState(): AssistantSlice } | null): void {
  pageStore = store;
}

export function openAssistantPanel(request: AssistantPanelRequest): void {
  pageStore?.getState().openAssistantPanel(request);
}
