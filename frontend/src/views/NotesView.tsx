import { ViewPlaceholder } from './ViewPlaceholder';

export function NotesView() {
  return <ViewPlaceholder titleKey="nav_notes" testId="view-notes" />;
}
