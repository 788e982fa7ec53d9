import { ViewPlaceholder } from './ViewPlaceholder';

export function VocabularyStudyView() {
  return <ViewPlaceholder titleKey="nav_card" testId="view-card-study" />;
}
