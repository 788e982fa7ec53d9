// The floating assistant: a button with the face and, when open, a chat about what the learner
// watches (the item and its cues) or about the card under study, streamed from the active model.
// Its state is the panel's model (`assistantModel`), its conversation outlives it (`conversation`),
// what its controls do is `panelActions`; this draws them.
import { useMemo, useSyncExternalStore } from 'react';
import { useT } from '../../i18n/useT';
import { onVoiceCapture, voiceCaptureActive } from '../../shared/assistant/faceSignals';
import { loadPanelSettings, type CardContext } from '../../shared/assistant/prompts';
import { useModel } from '../../shared/useModel';
import { appStore, useApp } from '../../store';
import type { AssistantMode } from '../../store/slices/assistant';
import { browserStorage } from '../../store/storage';
import { Face } from './Face';
import { MemoryIntro } from './MemoryIntro';
import { createPanelActions } from './panelActions';
import { initialPanel, modelLabel, panelFace, panelReducer, placeholderText, regenerationOf, statusText } from './assistantModel';
import { ChatList, Composer, MemoryLine, ModelPicker, PanelHead } from './PanelParts';
import { PanelSettings } from './PanelSettings';
import { useFaceMood } from './useFaceMood';
import { usePanelConversation } from './usePanelConversation';
import { usePanelFocus } from './usePanelFocus';
import { usePanelKeys } from './usePanelKeys';
import { usePanelMemory } from './usePanelMemory';
import { usePanelOpening } from './usePanelOpening';
import { usePanelReadiness } from './usePanelReadiness';
import './assistant.css';
import './messages';

interface Props {
  mode: AssistantMode;
  card?: CardContext | null;
  // Another card resets the chat.
  cardKey?: string | null;
}

export function AssistantPanel({ mode, card = null, cardKey = null }: Props) {
  const tr = useT();
  const open = useApp((s) => s.assistantOpen && s.assistantMode === mode);
  const provider = useApp((s) => s.activeProvider);
  const model = useApp((s) => s.activeModel);
  const keyStatus = useApp((s) => s.keyStatus);
  const videoId = useApp((s) => s.videoId);
  const listening = useSyncExternalStore(onVoiceCapture, voiceCaptureActive);
  const { conv, messages, answering, streamText, thinkingEmitted } = usePanelConversation(mode, cardKey);
  const { state, dispatch, handle: panel } = useModel(panelReducer, () => initialPanel(loadPanelSettings(browserStorage())));
  const { readiness, page, settings } = state;

  usePanelReadiness({ open, provider, keyStatus }, conv, tr, panel);
  const focus = usePanelFocus(open, page, messages, streamText);
  usePanelOpening(open, panel);
  usePanelMemory(open, mode, videoId, settings.useVideoMemory, panel);
  usePanelKeys(open, conv, panel);
  useFaceMood(open, state.reaction, panel);
  const actions = useMemo(() => createPanelActions(conv, panel, card, focus.focusInput), [conv, panel, card, focus.focusInput]);

  const label = modelLabel(provider, model, tr);
  const face = panelFace(state, { listening, answering, streaming: !!streamText, open });
  const ready = readiness === 'ready';

  return (
    <div className={`assistant-dock mode-${mode}`} data-testid={`assistant-dock-${mode}`}>
      {open && (
        <section className="assistant-panel" role="dialog" aria-label={tr('as_chat_with', { label })} data-testid="assistant-panel">
          <PanelHead page={page} face={face} status={statusText(readiness, label, tr)} readiness={readiness} gear={focus.gear} dispatch={dispatch} />
          {page === 'settings' ? (
            <PanelSettings settings={settings} videoId={mode === 'media' ? videoId : null} onSave={actions.saveSettings} />
          ) : (
            <>
              {state.memoryLine && <MemoryLine line={state.memoryLine} />}
              <ChatList
                listRef={focus.listRef}
                messages={messages}
                answering={answering}
                streamText={streamText}
                thinkingEmitted={thinkingEmitted}
                card={card}
                regenerable={regenerationOf(state, { messages, answering }) !== null}
                actions={actions}
              />
              <MemoryIntro used={settings.useVideoMemory && messages.some((m) => m.memory?.kind === 'used')} storage={browserStorage()} />
              <Composer
                inputRef={focus.inputRef}
                input={state.input}
                ready={ready}
                answering={answering}
                placeholder={placeholderText(readiness, !!card, tr)}
                dispatch={dispatch}
                actions={actions}
              />
              <ModelPicker provider={provider} model={model} />
            </>
          )}
        </section>
      )}
      <button
        ref={focus.faceButton}
        type="button"
        className="assistant-button"
        data-testid="assistant-button"
        title={tr('as_chat_with', { label })}
        aria-label={tr('as_chat_with', { label })}
        aria-expanded={open}
        onClick={() => appStore.getState().toggleAssistantPanel(mode)}
      >
        <Face state={face} lively />
      </button>
    </div>
  );
}
