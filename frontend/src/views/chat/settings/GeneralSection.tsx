// General: adaptive coaching, the memory of facts, and indexing the open video for the chat.
import { useState } from 'react';
import { api } from '../../../api';
import { useT } from '../../../i18n/useT';
import { useApp } from '../../../store';
import { browserStorage } from '../../../store/storage';
import { autoMemoryEnabled, coachingEnabled, setAutoMemoryEnabled, setCoachingEnabled } from '../../../shared/assistant/learnerMemory';

export function GeneralSection() {
  const tr = useT();
  const storage = browserStorage();
  const videoId = useApp((s) => s.videoId);
  const [coaching, setCoaching] = useState(() => coachingEnabled(storage));
  const [memory, setMemory] = useState(() => autoMemoryEnabled(storage));
  const [status, setStatus] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  return (
    <div className="ais-section" data-testid="ais-general">
      <label className="ais-row">
        <input type="checkbox" data-testid="ais-coaching" checked={coaching} onChange={(e) => (setCoachingEnabled(storage, e.target.checked), setCoaching(e.target.checked))} />
        {tr('ais_coaching')}
      </label>
      <p className="ais-hint">{tr('ais_coaching_hint')}</p>
      <label className="ais-row">
        <input type="checkbox" data-testid="ais-auto-memory" checked={memory} onChange={(e) => (setAutoMemoryEnabled(storage, e.target.checked), setMemory(e.target.checked))} />
        {tr('ais_auto_memory')}
      </label>
      <button
        type="button"
        data-testid="ais-index-video"
        disabled={busy || videoId == null}
        title={videoId == null ? tr('ais_index_none') : undefined}
        onClick={async () => {
          if (videoId == null) return;
          setBusy(true);
          setStatus(tr('ais_indexing'));
          try {
            const r = await api.memory.memoryIndexVideo({ videoId });
            setStatus(tr('ais_indexed', { n: r?.indexed ?? 0 }, r?.indexed ?? 0));
          } catch (e) {
            setStatus(tr('ais_failed', { error: String(e) }));
          } finally {
            setBusy(false);
          }
        }}
      >
        {tr('ais_index_video')}
      </button>
      {status && (
        <p role="status" data-testid="ais-index-status">
          {status}
        </p>
      )}
    </div>
  );
}
