import { Suspense, useEffect, useState } from 'react';
import { ArrowLeft } from '../icons';
import { onPageEvent } from '../bridge/event';
import { appStore, useApp } from '../store';
import { useT } from '../i18n/useT';
import { authService } from '../auth';
import { ConfirmDialog } from './ConfirmDialog';
import { frameExtensions, type Layout } from './extensions';
import { Modal } from './Modal';
import { NoticeToast } from './Notice';
import { Sidebar } from './Sidebar';
import { useFrameEvents } from './useFrameEvents';
import { AgentFeedbackView, LIB_VIEWS, SubtitlePanel, VideoPlayer } from './views';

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
      </Suspense>
    </div>
  );
}

// The settings window comes with its own module; until then it shows its title and the one
// action the sign-in needs.
function SettingsWindow() {
  const tr = useT();
  const close = () => appStore.getState().closeSettings();
  const signOut = async () => {
    try {
      await authService().signOut();
      close();
    } catch (e) {
      appStore.getState().notify(String(e));
    }
  };
  return (
    <Modal label={tr('nav_settings')} onClose={close} testId="settings-window">
      <h2>{tr('nav_settings')}</h2>
      <div className="dialog-buttons">
        <button type="button" onClick={close}>
          {tr('ok')}
        </button>
        <button type="button" className="destructive" onClick={() => void signOut()} data-testid="sign-out">
          {tr('login_sign_out')}
        </button>
      </div>
    </Modal>
  );
}

function ShortcutOverlay({ onClose }: { onClose: () => void }) {
  const tr = useT();
  return (
    <Modal label={tr('sc_title')} onClose={onClose} testId="shortcut-overlay">
      <h2>{tr('sc_title')}</h2>
    </Modal>
  );
}

export function Frame() {
  useFrameEvents();
  const layout: Layout = useApp((s) => (s.currentView === 'library' ? 'library' : 'player'));
  const settingsOpen = useApp((s) => s.settingsOpen);
  const [shortcuts, setShortcuts] = useState(false);
  useEffect(() => onPageEvent('shortcut-overlay:open', () => setShortcuts(true)), []);

  return (
    <>
      {layout === 'library' ? <LibraryLayout /> : <PlayerLayout />}
      {frameExtensions()
        .filter((e) => e.overlay && (!e.layouts || e.layouts.includes(layout)))
        .map(({ id, overlay: Overlay }) => Overlay && <Overlay key={id} />)}
      {settingsOpen && <SettingsWindow />}
      {shortcuts && <ShortcutOverlay onClose={() => setShortcuts(false)} />}
      <ConfirmDialog />
      <NoticeToast />
    </>
  );
}
