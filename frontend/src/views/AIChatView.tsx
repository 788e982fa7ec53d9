import { ViewPlaceholder } from './ViewPlaceholder';

export function AIChatView() {
  return <ViewPlaceholder titleKey="nav_chat" testId="view-chat" />;
}
