export { DashboardView } from './dashboard/DashboardView';
