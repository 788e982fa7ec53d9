import { ViewPlaceholder } from './ViewPlaceholder';

export function SchedulesView() {
  return <ViewPlaceholder titleKey="nav_schedules" testId="view-schedules" />;
}
