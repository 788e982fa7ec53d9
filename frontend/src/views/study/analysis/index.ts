export { AnalysisReviewDialog } from './AnalysisReviewDialog';
export { AnalysisReviewMount } from './AnalysisReviewMount';
