import { ViewPlaceholder } from './ViewPlaceholder';

export function DashboardView() {
  return <ViewPlaceholder titleKey="nav_dashboard" testId="view-dashboard" />;
}
