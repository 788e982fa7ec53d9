// Registers the frame's companions: the update check and banner, release notes, the tour, the
// first-run model set-up, celebrations, imports from the maker's service, the assistant's player
// requests, automatic memory indexing, the level reassessment and leaderboard synchronisation.
import { registerFrameExtension } from '../shared/extensions';
import { subscribe } from '../bridge/event';
import { invoke } from '../bridge/invoke';
import { appStore } from '../store';
import { CelebrationOverlay } from './Celebration';
import { handlePlayAt } from './agentPlayer';
import { ImportBanner } from './ImportBanner';
import { reassessLevelIfDue } from './levelReassess';
import { startLeaderboardSync } from './leaderboardService';
import { OnboardingTour } from './OnboardingTour';
import { startMemoryAutoIndex } from './memoryIndex';
import { ModelWizard } from './ModelWizard';
import { ReleaseNotesDialog } from './ReleaseNotes';
import { importFromPageAddress, takeImportLink } from './serviceImportRun';
import { checkForUpdate } from '../shared/updateService';
import { UpdateBanner } from './UpdateBanner';

registerFrameExtension({
  id: 'updates',
  overlay: UpdateBanner,
  mount: () => {
    if (appStore.getState().autoUpdate) void checkForUpdate({ silent: true });
  },
});
registerFrameExtension({ id: 'release-notes', overlay: ReleaseNotesDialog });
registerFrameExtension({ id: 'onboarding-tour', overlay: OnboardingTour });
registerFrameExtension({ id: 'model-wizard', overlay: ModelWizard });
registerFrameExtension({
  id: 'service-import',
  overlay: ImportBanner,
  mount: importFromPageAddress,
  deepLink: takeImportLink,
});
registerFrameExtension({ id: 'celebrations', overlay: CelebrationOverlay, layouts: ['library'] });
registerFrameExtension({
  id: 'agent-player',
  mount: () => subscribe('agent:play-at', (e) => void handlePlayAt(e.payload as never)),
});
registerFrameExtension({ id: 'memory-auto-index', mount: startMemoryAutoIndex });
registerFrameExtension({ id: 'level-reassessment', mount: () => void reassessLevelIfDue(invoke) });
registerFrameExtension({ id: 'leaderboard-sync', mount: startLeaderboardSync });
