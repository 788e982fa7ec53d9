import { useApp } from '../store';
import { ViewPlaceholder } from './ViewPlaceholder';

// Until the player's own module comes, the open item is named under the view's title.
export function VideoPlayer() {
  const title = useApp((s) => s.selectedMedia?.title ?? null);
  return (
    <div className="player-placeholder">
      <ViewPlaceholder titleKey="player_title" testId="view-video-player" />
      {title && (
        <p className="view muted" data-testid="player-media-title">
          {title}
        </p>
      )}
    </div>
  );
}
