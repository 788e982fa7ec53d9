// The library search's answers above the table; choosing one opens its media (at its time) or
// its note.
import { openVideoById } from '../../../shared/openVideo';
import { useT } from '../../../i18n/useT';
import type { SearchHit } from '../../../keyboard/palette';
import { appStore } from '../../../store';
import type { Notify } from '../LibraryToast';

async function openHit(h: SearchHit, showToast: Notify['showToast']) {
  if (h.video_id != null) {
    const videoId = h.video_id;
    const opened = await openVideoById(videoId, h.seek_secs ?? null).catch((e) => {
      showToast('error', String(e));
      return false;
    });
    if (opened && h.kind === 'study_note' && appStore.getState().selectedMedia?.id === videoId) {
      appStore.getState().setPendingSubtitleTab('notes');
    }
  } else if (h.note_id != null) {
    const s = appStore.getState();
    s.setLibView('notes');
    s.setPendingNoteId(h.note_id);
  }
}

export function SearchHits({ hits, showToast }: { hits: SearchHit[] | null; showToast: Notify['showToast'] }) {
  const tr = useT();
  if (!hits || hits.length === 0) return null;
  return (
    <div className="lib-hits" data-testid="library-search-results">
      <h2>{tr('lib_search_results')}</h2>
      <ul>
        {hits.map((h, i) => (
          <li key={i}>
            <button type="button" className="hit" onClick={() => void openHit(h, showToast)}>
              <span className="hit-primary">{h.primary}</span>
              {h.secondary && <span className="muted"> · {h.secondary}</span>}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
