import { ViewPlaceholder } from './ViewPlaceholder';

export function SpeakerView() {
  return <ViewPlaceholder titleKey="nav_speaker" testId="view-speaker" />;
}
