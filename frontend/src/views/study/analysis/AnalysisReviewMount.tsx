// Where the analysis review opens from outside the study views (the subtitle panel): the dialog's
// module loads only when a card is to be checked.
import { lazy, Suspense } from 'react';
import { appStore, useApp } from '../../../store';

const AnalysisReviewDialog = lazy(() => import('./AnalysisReviewDialog'));

export function AnalysisReviewMount({ onChanged }: { onChanged?: () => void }) {
  const cardId = useApp((s) => s.analysisReviewCardId);
  if (!cardId) return null;
  return (
    <Suspense fallback={null}>
      <AnalysisReviewDialog key={cardId} cardId={cardId} onClose={() => appStore.getState().closeAnalysisReview()} onChanged={onChanged} />
    </Suspense>
  );
}
