// Registers the frame's companions: the update check and banner, release notes, celebrations,
// the first-run model set-up, the assistant's player requests and automatic memory indexing.
import { registerFrameExtension } from '../app/extensions';
import { subscribe } from '../bridge/event';
import { appStore } from '../store';
import { CelebrationOverlay } from './Celebration';
import { handlePlayAt } from './agentPlayer';
import { startMemoryAutoIndex } from './memoryIndex';
import { ModelWizard } from './ModelWizard';
import { ReleaseNotesDialog } from './ReleaseNotes';
import { checkForUpdate } from './services';
import { UpdateBanner } from './UpdateBanner';

registerFrameExtension({
  id: 'updates',
  overlay: UpdateBanner,
  mount: () => {
    if (appStore.getState().autoUpdate) void checkForUpdate({ silent: true });
  },
});
registerFrameExtension({ id: 'release-notes', overlay: ReleaseNotesDialog });
registerFrameExtension({ id: 'model-wizard', overlay: ModelWizard });
registerFrameExtension({ id: 'celebrations', overlay: CelebrationOverlay, layouts: ['library'] });
registerFrameExtension({
  id: 'agent-player',
  mount: () => subscribe('agent:play-at', (e) => void handlePlayAt(e.payload as never)),
});
registerFrameExtension({ id: 'memory-auto-index', mount: startMemoryAutoIndex });
