// The panel beside the player: the cue list that follows the playhead, the cue detail view,
// export and import.
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../bridge/invoke';
import { ask } from '../../shared/confirm';
import { useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import type { Cue } from '../../store/types';
import { seekTo } from './playback/actions';
import type { ExportFormat } from './subtitleFiles/exporters';
import { exportSubtitles, importMainSubtitles, importTrack, trWith, type PanelDeps } from './subtitleFiles/panelFlows';
import { CueDetail } from './cueDetail/CueDetail';
import { EntitiesTab } from './entities/EntitiesTab';
import { NotesTab } from './notes/NotesTab';
import { PanelTools } from './PanelTools';
import { SelectionBar } from './SelectionBar';
import { speakerName } from './selection/rules';
import { ScoreChip, StartTestButton, useLatestScores } from './shadowing/ScoreChips';
import { VocabularyTab } from './vocabulary/VocabularyTab';
import { MarkedLine } from './vocabulary/MarkedLine';
import { AnalysisReviewMount } from '../study/analysis';
import { focusBack, focusIsFree } from '../../shared/focus';
import './messages';

const FORMATS: ExportFormat[] = ['srt', 'vtt', 'ass', 'json'];
const SCROLL_PAUSE_MS = 3000;

const clock = (secs: number) => {
  const s = Math.max(0, secs);
  const m = Math.floor(s / 60);
  return `${m}:${(s - m * 60).toFixed(1).padStart(4, '0')}`;
};

function panelDeps(): PanelDeps {
  return {
    invoke,
    tr: trWith(appStore.getState().uiLang),
    currentVideoId: () => appStore.getState().videoId,
    ask: async ({ title, body, confirm }) => (await ask({ title, body, choices: [{ id: 'yes', label: confirm }] })) === 'yes',
  };
}

type Tab = 'subtitles' | 'vocabulary' | 'notes' | 'entities';

export function SubtitlePanel() {
  const tt = useT();
  const cues = useApp((s) => s.subtitles);
  const activeId = useApp((s) => s.activeSubtitleId);
  const latestScores = useLatestScores();
  const videoId = useApp((s) => s.videoId);
  const media = useApp((s) => s.selectedMedia);
  const hidden = useApp((s) => s.hiddenSubtitles);
  const entities = useApp((s) => s.entities);
  const detailId = useApp((s) => s.detailSubtitleId);
  const [tab, setTab] = useState<Tab>('subtitles');
  const [format, setFormat] = useState<ExportFormat>('srt');
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [busy, setBusy] = useState(false);
  const listRef = useRef<HTMLDivElement | null>(null);
  const lastScroll = useRef(0);
  const anchor = useRef<number | null>(null);

  useEffect(() => setSelected(new Set()), [videoId]);

  // The list follows the active cue unless the learner scrolled it just now.
  useEffect(() => {
    if (activeId == null || Date.now() - lastScroll.current < SCROLL_PAUSE_MS) return;
    const row = listRef.current?.querySelector(`[data-cue-id="${activeId}"]`) as HTMLElement | null;
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [activeId]);

  const notify = (m: string, kind: 'error' | 'success' | 'info' = 'info') => appStore.getState().notify(m, kind);

  const onExport = async () => {
    if (videoId == null) return;
    const chosen = selected.size ? cues.filter((c) => selected.has(c.id)) : cues;
    setBusy(true);
    const r = await exportSubtitles(panelDeps(), {
      format,
      cues: chosen,
      videoId,
      title: media?.title ?? '',
      entities: appStore.getState().entities,
      durationSecs: Number.isFinite(appStore.getState().duration) ? appStore.getState().duration : null,
      whisperModel: typeof media?.whisper_model === 'string' ? media.whisper_model : null,
    });
    setBusy(false);
    if (!r.ok) notify(tt('sp_export_failed', { error: r.error }), 'error');
    else if (r.path) notify(tt('sp_export_done', { format: format.toUpperCase() }), 'success');
  };

  const onImport = async (asTrack: boolean) => {
    if (videoId == null) return;
    setBusy(true);
    const r = asTrack ? await importTrack(panelDeps(), videoId, cues) : await importMainSubtitles(panelDeps(), videoId, cues.length);
    setBusy(false);
    if (r.kind === 'imported') {
      if (appStore.getState().videoId === videoId) appStore.getState().setSubtitles(r.cues);
      notify(r.message, 'success');
    } else if (r.kind === 'empty') notify(tt('sp_import_empty'), 'error');
    else if (r.kind === 'stale') notify(tt('sp_media_changed'), 'error');
    else if (r.kind === 'failed') notify(tt('sp_import_failed', { error: r.error }), 'error');
  };

  const onRowClick = (e: React.MouseEvent, c: Cue, index: number) => {
    if (e.shiftKey && anchor.current != null) {
      const a = cues.findIndex((x) => x.id === anchor.current);
      const [lo, hi] = a < index ? [a, index] : [index, a];
      setSelected(new Set(cues.slice(Math.max(0, lo), hi + 1).map((x) => x.id)));
      return;
    }
    if (e.ctrlKey || e.metaKey) {
      const next = new Set(selected);
      if (next.has(c.id)) next.delete(c.id);
      else next.add(c.id);
      setSelected(next);
      anchor.current = c.id;
      return;
    }
    anchor.current = c.id;
    setSelected(new Set());
    appStore.getState().setActiveSubtitleId(c.id);
    seekTo(c.start_time);
  };

  const detail = detailId != null ? cues.find((c) => c.id === detailId) : undefined;

  // Closing the detail view puts the focus back on its line's "Details" button, drawn again
  // with the list.
  const shownDetail = useRef<number | null>(null);
  useEffect(() => {
    const closed = shownDetail.current;
    shownDetail.current = detail?.id ?? null;
    if (closed != null && detail == null && tab === 'subtitles' && focusIsFree(null)) focusBack(`[data-testid="sp-detail-${closed}"]`);
  }, [detail?.id, tab]);

  return (
    <aside className="subtitle-panel" data-testid="view-subtitle-panel" style={{ display: 'flex', flexDirection: 'column', minWidth: 320, maxHeight: '100vh' }}>
      <div role="tablist" className="sp-tabs" style={{ display: 'flex', gap: '0.3em' }}>
        {(['subtitles', 'vocabulary', 'notes', 'entities'] as Tab[]).map((k) => (
          <button key={k} type="button" role="tab" aria-selected={tab === k} data-testid={`sp-tab-${k}`} onClick={() => setTab(k)}>
            {tt(`sp_tab_${k}`)}
          </button>
        ))}
      </div>
      {tab === 'vocabulary' && videoId != null && <VocabularyTab videoId={videoId} />}
      {tab === 'notes' && videoId != null && <NotesTab videoId={videoId} />}
      {tab === 'entities' && <EntitiesTab />}
      {tab === 'subtitles' && detail && <CueDetail cue={detail} onClose={() => appStore.getState().setDetailSubtitleId(null)} />}
      {tab === 'subtitles' && !detail && (
        <>
          <div className="sp-toolbar" style={{ display: 'flex', flexWrap: 'wrap', gap: '0.3em', alignItems: 'center' }}>
            <label>
              {tt('sp_format')}{' '}
              <select data-testid="sp-export-format" value={format} onChange={(e) => setFormat(e.target.value as ExportFormat)}>
                {FORMATS.map((f) => (
                  <option key={f} value={f}>
                    {f.toUpperCase()}
                  </option>
                ))}
              </select>
            </label>
            <button type="button" data-testid="sp-export" disabled={busy || videoId == null} onClick={() => void onExport()}>
              {tt('sp_export')}
            </button>
            <button type="button" data-testid="sp-import" disabled={busy || videoId == null} onClick={() => void onImport(false)}>
              {tt('sp_import')}
            </button>
            <button type="button" data-testid="sp-import-track" disabled={busy || videoId == null} onClick={() => void onImport(true)}>
              {tt('sp_import_track')}
            </button>
            <button
              type="button"
              data-testid="sp-select-all"
              onClick={() => setSelected(selected.size === cues.length && cues.length > 0 ? new Set() : new Set(cues.map((c) => c.id)))}
            >
              {selected.size === cues.length && cues.length > 0 ? tt('sp_deselect_all') : tt('sp_select_all')}
            </button>
            <PanelTools selected={cues.filter((c) => selected.has(c.id))} />
          </div>
          {selected.size > 0 && <SelectionBar selected={cues.filter((c) => selected.has(c.id))} onCleared={() => setSelected(new Set())} />}
          <div
            ref={listRef}
            className="sp-list"
            data-testid="sp-list"
            style={{ overflowY: 'auto', flex: 1 }}
            onWheel={() => (lastScroll.current = Date.now())}
            onTouchMove={() => (lastScroll.current = Date.now())}
          >
            {cues.length === 0 && <p className="muted">{tt('sp_empty')}</p>}
            {cues.map((c, i) => (
              <div
                key={c.id}
                data-cue-id={c.id}
                data-testid={`sp-cue-${c.id}`}
                className={`sp-cue${c.id === activeId ? ' active' : ''}${selected.has(c.id) ? ' selected' : ''}`}
                aria-current={c.id === activeId ? 'true' : undefined}
                aria-selected={selected.has(c.id)}
                onClick={(e) => onRowClick(e, c, i)}
                style={{
                  padding: '0.35em 0.5em',
                  borderLeft: `3px solid ${c.marker_color && c.marker_color !== 'none' ? c.marker_color : 'transparent'}`,
                  background: c.id === activeId ? 'rgba(95,179,255,0.18)' : selected.has(c.id) ? 'rgba(255,210,74,0.15)' : undefined,
                  cursor: 'pointer',
                }}
              >
                <div className="muted" style={{ fontSize: '0.8em', display: 'flex', gap: '0.5em' }}>
                  <span>
                    {clock(c.start_time)} – {clock(c.end_time)}
                  </span>
                  {c.speaker && <span data-testid={`sp-speaker-${c.id}`}>{speakerName(String(c.speaker), entities)}</span>}
                  {c.is_edited && <span title={tt('sp_edited_tip')}>{tt('sp_edited')}</span>}
                  {c.note && <span title={tt('sp_has_note')}>✎</span>}
                  <ScoreChip score={latestScores.get(c.id)} />
                  <StartTestButton cueId={c.id} />
                  <button
                    type="button"
                    data-testid={`sp-detail-${c.id}`}
                    style={{ marginLeft: 'auto' }}
                    onClick={(e) => {
                      e.stopPropagation();
                      appStore.getState().setDetailSubtitleId(c.id);
                    }}
                  >
                    {tt('sp_open_detail')}
                  </button>
                </div>
                <div className="sp-text" data-hidden={hidden.has(c.id) || undefined} style={hidden.has(c.id) ? { opacity: 0.45, filter: 'blur(3px)' } : undefined}>
                  <MarkedLine text={c.text} highlights={c.highlights} />
                </div>
                {c.text_secondary && <div className="sp-second muted">{c.text_secondary}</div>}
              </div>
            ))}
          </div>
        </>
      )}
      {/* The analysis review of a card made here; opened with openAnalysisReview(cardId). */}
      <AnalysisReviewMount />
    </aside>
  );
}
