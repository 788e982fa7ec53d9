import { ViewPlaceholder } from './ViewPlaceholder';

export function LibraryView() {
  return <ViewPlaceholder titleKey="nav_player" testId="view-player" />;
}
