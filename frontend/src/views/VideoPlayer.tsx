import { ViewPlaceholder } from './ViewPlaceholder';

export function VideoPlayer() {
  return <ViewPlaceholder titleKey="player_title" testId="view-video-player" />;
}
