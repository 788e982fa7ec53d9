// The library search's answers above the table; choosing one opens its media (at its time) or
// its note.
import { openVideoById } from '../../../app/openVideo';
import { useT } from '../../../i18n/useT';
import type { SearchHit } from '../../../keyboard/palette';
import { appStore } from '../../../store';

async function openHit(h: SearchHit) {
  if (h.video_id != null) {
    const videoId = h.video_id;
    // Opening tells its own failure; false only keeps the history list open.
    const opened = await openVideoById(videoId, h.seek_secs ?? null).catch(() => false);
    if (opened && h.kind === 'study_note' && appStore.getState().selectedMedia?.id === videoId) {
      appStore.getState().setPendingSubtitleTab('notes');
    }
  } else if (h.note_id != null) {
    const s = appStore.getState();
    s.setLibView('notes');
    s.setPendingNoteId(h.note_id);
  }
}

export function SearchHits({ hits }: { hits: SearchHit[] | null }) {
  const tr = useT();
  if (!hits || hits.length === 0) return null;
  return (
    <div className="lib-hits" data-testid="library-search-results">
      <h2>{tr('lib_search_results')}</h2>
      <ul>
        {hits.map((h, i) => (
          <li key={i}>
            <button type="button" className="hit" onClick={() => void openHit(h)}>
              <span className="hit-primary">{h.primary}</span>
              {h.secondary && <span className="muted"> · {h.secondary}</span>}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
