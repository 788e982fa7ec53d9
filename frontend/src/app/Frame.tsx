import { Suspense } from 'react';
import { ArrowLeft } from '../icons';
import { appStore, useApp } from '../store';
import { useT } from '../i18n/useT';
import { CommandPalette } from '../keyboard/CommandPalette';
import { ShortcutOverlay } from '../keyboard/ShortcutOverlay';
import { useKeyboardLayer } from '../keyboard/useKeyboardLayer';
import { SettingsWindow } from '../settings/SettingsWindow';
import { ConfirmDialog } from './ConfirmDialog';
import { frameExtensions, type Layout } from '../shared/extensions';
import { NoticeToast } from './Notice';
import { Sidebar } from './Sidebar';
import { useFrameEvents } from './useFrameEvents';
import { AgentFeedbackView, AssistantPanel, LIB_VIEWS, SubtitlePanel, VideoPlayer } from './views';

function LibraryLayout() {
  const libView = useApp((s) => s.libView);
  const entry = LIB_VIEWS.find((v) => v.id === libView) ?? LIB_VIEWS[0];
  const View = entry.component;
  return (
    <div className="layout layout-library" data-testid="library-frame">
      <Sidebar />
      <main className="view-host">
        <Suspense fallback={null}>
          <View />
        </Suspense>
      </main>
    </div>
  );
}

function PlayerLayout() {
  const tr = useT();
  const proMode = useApp((s) => s.waveformProMode);
  const feedback = useApp((s) => s.agentFeedback);
  return (
    <div className="layout layout-player" data-testid="player-frame">
      <button type="button" className="back-to-library" onClick={() => appStore.getState().setCurrentView('library')}>
        <ArrowLeft size={16} aria-hidden="true" /> {tr('back_to_library')}
      </button>
      <Suspense fallback={null}>
        <div className="player-main">
          <VideoPlayer />
          {!proMode && <SubtitlePanel />}
        </div>
        {feedback != null && <AgentFeedbackView />}
        <AssistantPanel mode="media" />
      </Suspense>
    </div>
  );
}

export function Frame() {
  useFrameEvents();
  useKeyboardLayer();
  const layout: Layout = useApp((s) => (s.currentView === 'library' ? 'library' : 'player'));
  const settingsOpen = useApp((s) => s.settingsOpen);

  return (
    <>
      {layout === 'library' ? <LibraryLayout /> : <PlayerLayout />}
      {frameExtensions()
        .filter((e) => e.overlay && (!e.layouts || e.layouts.includes(layout)))
        .map(({ id, overlay: Overlay }) => Overlay && <Overlay key={id} />)}
      {settingsOpen && <SettingsWindow />}
      <ShortcutOverlay />
      <CommandPalette />
      <ConfirmDialog />
      <NoticeToast />
    </>
  );
}
