// The actions on the cues selected in the panel, shown while a selection exists.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../api';
import { getAccessToken } from '../../auth';
import { invoke } from '../../bridge/invoke';
import { useShellEvent } from '../../bridge/useShellEvent';
import { useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import type { Cue } from '../../store/types';
import { MineDialog } from './mining/MineDialog';
import { Reassign } from './selection/Reassign';
import { SeeAsText } from './selection/SeeAsText';
import { SpeakerPick } from './selection/SpeakerPick';
import { runPrep } from './selection/prep';
import { speakersIn, type SpeakerChoice } from './selection/rules';
import './mining/messages';
import './selection/messages';

type Open = 'mine' | 'text' | 'reassign' | 'prep' | 'feedback' | null;

export function SelectionBar({ selected, onCleared }: { selected: readonly Cue[]; onCleared(): void }) {
  const tt = useT();
  const [open, setOpen] = useState<Open>(null);
  const [busy, setBusy] = useState(false);
  const [prepStatus, setPrepStatus] = useState<string | null>(null);
  const [prosodyOffered, setProsodyOffered] = useState(false);
  const [prosody, setProsody] = useState<{ done: number; total: number } | null>(null);
  const hidden = useApp((s) => s.hiddenSubtitles);
  const entities = useApp((s) => s.entities);
  const ids = selected.map((c) => c.id);
  const allHidden = ids.length > 0 && ids.every((id) => hidden.has(id));
  const mounted = useRef(true);
  const notify = (m: string, kind: 'error' | 'success' | 'info' = 'info') => appStore.getState().notify(m, kind);

  useEffect(() => {
    mounted.current = true;
    api.prosody.prosodySubtitlesAvailable().then(
      (v) => mounted.current && setProsodyOffered(v === true),
      () => undefined,
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  useShellEvent<{ done?: number; total?: number }>(prosody != null, 'prosody-card-progress', (e) => {
    const done = Number(e.payload?.done);
    const total = Number(e.payload?.total);
    if (Number.isFinite(done) && Number.isFinite(total)) setProsody((p) => (p && done < p.done ? p : { done, total }));
  });

  const remove = async () => {
    const videoId = appStore.getState().videoId;
    setBusy(true);
    try {
      await api.subtitles.deleteSubtitlesBatch({ subtitleIds: ids });
      const now = appStore.getState();
      if (now.videoId === videoId) now.setSubtitles(now.subtitles.filter((c) => !ids.includes(c.id)));
      onCleared();
    } catch (e) {
      console.warn('delete_subtitles_batch failed:', e);
      notify(tt('sp_delete_failed'), 'error');
    }
    setBusy(false);
  };

  const prep = async (speaker: SpeakerChoice) => {
    const videoId = appStore.getState().videoId;
    if (videoId == null) return;
    setBusy(true);
    try {
      const r = await runPrep(invoke, {
        videoId,
        cues: selected,
        speaker,
        onProgress: (n, total) => mounted.current && setPrepStatus(tt('sel_prep_running', { n, total })),
        stillWanted: () => appStore.getState().videoId === videoId,
      });
      if (r.kind === 'none') notify(tt('sel_prep_none', { entity: speaker.name }), 'info');
      else if (r.kind === 'added') {
        notify(tt('sel_prep_done', { n: r.count, entity: speaker.name }, r.count), 'success');
        setOpen(null);
      }
    } catch (e) {
      notify(tt('sel_prep_failed', { error: String(e) }), 'error');
    }
    setPrepStatus(null);
    setBusy(false);
  };

  const feedback = (speaker: SpeakerChoice) => {
    const videoId = appStore.getState().videoId;
    if (videoId == null) return;
    setOpen(null);
    appStore.getState().openAgentFeedback({ videoId, cueIds: ids, speakerId: speaker.id, speakerName: speaker.name });
  };

  const runProsody = async () => {
    const s = appStore.getState();
    const videoId = s.videoId;
    const path = s.selectedMedia?.path;
    if (videoId == null || !path) return;
    // Signed out, the work runs with the local services only.
    const token = await getAccessToken().catch(() => null);
    if (!token) {
      notify(tt('sel_prosody_sign_in'), 'error');
      return;
    }
    setBusy(true);
    setProsody({ done: 0, total: ids.length });
    try {
      const n = await api.prosody.analyzeSubtitleProsody({ videoId, videoPath: path, subtitleIds: ids, accessToken: token });
      appStore.getState().bumpProsodyWordsVersion();
      notify(tt('sel_prosody_done', { n: Number(n) || 0 }, Number(n) || 0), 'success');
    } catch (e) {
      notify(tt('sel_prosody_failed', { msg: String(e) }), 'error');
    }
    if (mounted.current) {
      setProsody(null);
      setBusy(false);
    }
  };

  const speakers = speakersIn(selected, entities);

  return (
    <div className="sp-selection-bar" role="toolbar" aria-label={tt('sp_selection_bar', { count: selected.length })} data-testid="sp-selection-bar">
      <button type="button" data-testid="sp-mine" disabled={busy} onClick={() => setOpen('mine')}>
        {tt('mine_open')}
      </button>
      <button type="button" data-testid="sp-see-text" disabled={busy} onClick={() => setOpen('text')}>
        {tt('sel_text_open')}
      </button>
      <button type="button" data-testid="sp-hide" disabled={busy} onClick={() => appStore.getState().toggleHiddenSubtitles(ids)}>
        {tt(allHidden ? 'sp_unhide' : 'sp_hide')}
      </button>
      <button type="button" data-testid="sp-reassign" disabled={busy} onClick={() => setOpen('reassign')}>
        {tt('sel_reassign_open')}
      </button>
      <button type="button" data-testid="sp-prep" disabled={busy} onClick={() => setOpen('prep')}>
        {tt('sel_prep_open')}
      </button>
      <button type="button" data-testid="sp-feedback" disabled={busy} onClick={() => setOpen('feedback')}>
        {tt('sel_feedback_open')}
      </button>
      {prosodyOffered && (
        <button type="button" data-testid="sp-prosody" disabled={busy} onClick={() => void runProsody()}>
          {prosody ? tt('sel_prosody_progress', { done: prosody.done, total: prosody.total }) : tt('sel_prosody_open')}
        </button>
      )}
      <button type="button" className="destructive" data-testid="sp-delete" disabled={busy} onClick={() => void remove()}>
        {tt('sp_delete')}
      </button>
      {open === 'mine' && <MineDialog cues={selected} onClose={() => setOpen(null)} />}
      {open === 'text' && <SeeAsText cues={selected} onClose={() => setOpen(null)} />}
      {open === 'reassign' && <Reassign selected={selected} onClose={() => setOpen(null)} />}
      {open === 'prep' && (
        <SpeakerPick
          testId="prep-dialog"
          title={tt('sel_prep_open')}
          speakers={speakers}
          busy={busy}
          status={prepStatus}
          onStart={(s) => void prep(s)}
          onClose={() => setOpen(null)}
        />
      )}
      {open === 'feedback' && (
        <SpeakerPick testId="feedback-dialog" title={tt('sel_feedback_open')} speakers={speakers} onStart={feedback} onClose={() => setOpen(null)} />
      )}
    </div>
  );
}
