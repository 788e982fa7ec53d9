// The pieces the waveform panel draws around its canvas: the toolbar, the layers' failures, the
// markers, the fields and dialogs of Pro Mode, its tools and its Issues list. Each draws what it
// is given and tells what the learner did through the panel's events and commands.
import type { RefObject } from 'react';
import { Modal } from '../../../shared/Modal';
import { formatNumber } from '../../../i18n/format';
import { usePlural, useT } from '../../../i18n/useT';
import type { Cue } from '../../../store/types';
import type { LayerName, PanelEvent, PanelState } from './waveformModel';
import type { ProCommands } from './proCommands';
import type { SelectionStats } from './proKeys';
import { ZOOM_LEVELS, type CueIssue } from './rules';
import './messages';
import '../clip';

type Dispatch = (e: PanelEvent) => unknown;

export const HEIGHT = 120;

export function Toolbar(p: {
  state: PanelState;
  pro: boolean;
  viewMode: string;
  fps: number | null;
  onZoom(z: number): void;
  onPro(): void;
  onLayer(name: LayerName): void;
  onPreset(): void;
  onViewMode(mode: 'single' | 'multi'): void;
  dispatch: Dispatch;
}) {
  const tt = useT();
  const { zoom, layers, gridMs, preset } = p.state;
  return (
    <div className="waveform-toolbar" style={{ display: 'flex', flexWrap: 'wrap', gap: '0.4em', alignItems: 'center' }}>
      <span>{tt('pl_zoom')}</span>
      {ZOOM_LEVELS.map((z) => (
        <button key={z} type="button" data-testid={`wf-zoom-${z}`} aria-pressed={zoom === z} onClick={() => p.onZoom(z)}>
          {z}×
        </button>
      ))}
      <label>
        <input type="checkbox" data-testid="wf-pro-mode" checked={p.pro} onChange={p.onPro} />
        {tt('pl_pro_mode')}
      </label>
      <button type="button" data-testid="wf-layer-pitch" aria-pressed={layers.pitch.on} title={tt('wf_pitch_title')} onClick={() => p.onLayer('pitch')}>
        {tt('wf_pitch')}
      </button>
      <button type="button" data-testid="wf-layer-spec" aria-pressed={layers.spec.on} title={tt('wf_spec_title')} onClick={() => p.onLayer('spec')}>
        {tt('wf_spec')}
      </button>
      <button type="button" data-testid="wf-grid" onClick={() => p.dispatch({ type: 'cycleGrid' })}>
        {tt('wf_grid')}: {gridMs ? tt('wf_grid_ms', { ms: gridMs }) : tt('wf_grid_off')}
      </button>
      <button type="button" data-testid="wf-preset" data-preset={preset.id} onClick={p.onPreset}>
        {tt(preset.labelKey)}
      </button>
      <span role="group" style={{ display: 'inline-flex', gap: 2 }}>
        <button type="button" data-testid="wf-lanes-single" aria-pressed={p.viewMode !== 'multi'} onClick={() => p.onViewMode('single')}>
          {tt('wf_lanes_single')}
        </button>
        <button type="button" data-testid="wf-lanes-multi" aria-pressed={p.viewMode === 'multi'} onClick={() => p.onViewMode('multi')}>
          {tt('wf_lanes_multi')}
        </button>
      </span>
      <span className="muted" data-testid="wf-fps">
        {tt('wf_fps', { fps: p.fps ?? tt('wf_fps_default') })}
      </span>
    </div>
  );
}

// A failure shows while its layer is on.
export function LayerErrors({ layers }: { layers: PanelState['layers'] }) {
  const tt = useT();
  return (
    <>
      {[
        [layers.pitch, 'wf_pitch_failed', 'pitch'] as const,
        [layers.spec, 'wf_spec_failed', 'spec'] as const,
      ].map(([l, key, id]) =>
        l.on && l.error ? (
          <p key={id} className="error" data-testid={`wf-layer-error-${id}`}>
            {tt(key, { error: l.error })}
            <br />
            {tt('wf_layer_retry')}
          </p>
        ) : null,
      )}
    </>
  );
}

// The playhead and the markers in view, over the canvas.
export function Overlay({ playhead, markers, fromSec, span }: { playhead: number; markers: number[]; fromSec: number; span: number }) {
  const tt = useT();
  const left = (sec: number) => `${((sec - fromSec) / span) * 100}%`;
  return (
    <>
      <div
        className="wf-playhead"
        style={{ position: 'absolute', top: 0, height: HEIGHT, width: 1, background: '#ff5a5a', left: left(playhead), pointerEvents: 'none' }}
      />
      {markers.map((m, i) =>
        m / 1000 >= fromSec && m / 1000 <= fromSec + span ? (
          <div
            key={m}
            data-testid={`wf-marker-${i + 1}`}
            title={tt('wf_marker', { n: i + 1 })}
            style={{ position: 'absolute', top: 0, height: HEIGHT, width: 2, background: '#4ade80', left: left(m / 1000), pointerEvents: 'none' }}
          />
        ) : null,
      )}
    </>
  );
}

// The text of a cue being written: Enter saves it, Escape or leaving the field drops it.
export function EditField({ text, dispatch, commands }: { text: string; dispatch: Dispatch; commands: ProCommands }) {
  const tt = useT();
  return (
    <input
      autoFocus
      data-testid="wf-edit-text"
      aria-label={tt('wf_edit_text')}
      value={text}
      style={{ width: '100%', marginTop: 4 }}
      onChange={(e) => dispatch({ type: 'typeEdit', text: e.target.value })}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          commands.saveEdit();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          dispatch({ type: 'endEdit' });
        }
      }}
      onBlur={() => dispatch({ type: 'endEdit' })}
    />
  );
}

// Enter finds the next line with the text, Shift+Enter the one before, Ctrl+N the next.
export function SearchField(p: { text: string; inputRef: RefObject<HTMLInputElement | null>; dispatch: Dispatch; commands: ProCommands }) {
  const tt = useT();
  return (
    <div style={{ display: 'flex', gap: 4, marginTop: 4 }}>
      <input
        ref={p.inputRef}
        data-testid="wf-search"
        aria-label={tt('wf_search')}
        placeholder={tt('wf_search')}
        value={p.text}
        onChange={(e) => p.dispatch({ type: 'typeSearch', text: e.target.value })}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            p.commands.search(e.shiftKey ? -1 : 1);
          } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'n') {
            e.preventDefault();
            p.commands.search(1);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            p.dispatch({ type: 'closeSearch' });
          }
        }}
      />
    </div>
  );
}

export function ProTools(p: { canUndo: boolean; canRedo: boolean; stats: SelectionStats | null; lang: string; commands: ProCommands }) {
  const tt = useT();
  const { stats } = p;
  const gap = (ms: number | null) => (ms == null ? tt('wf_stats_none') : `${ms} ms`);
  return (
    <div className="wf-pro-tools" style={{ display: 'flex', flexWrap: 'wrap', gap: '0.4em', marginTop: 4, alignItems: 'center' }}>
      <button type="button" data-testid="wf-undo" disabled={!p.canUndo} onClick={() => p.commands.run({ kind: 'undo' })}>
        {tt('wf_undo')}
      </button>
      <button type="button" data-testid="wf-redo" disabled={!p.canRedo} onClick={() => p.commands.run({ kind: 'redo' })}>
        {tt('wf_redo')}
      </button>
      <button type="button" data-testid="wf-auto-fix" onClick={p.commands.autoFix}>
        {tt('wf_auto_fix')}
      </button>
      <button type="button" data-testid="wf-trim" onClick={p.commands.trim}>
        {tt('wf_trim')}
      </button>
      <span className="muted" data-testid="wf-stats">
        {stats
          ? `${tt('wf_stats', { count: stats.count, total: formatNumber(p.lang, stats.totalMs / 1000, 2), wpm: stats.wpm }, stats.count)}${
              stats.count === 1 ? ` · ${tt('wf_stats_gaps', { prev: gap(stats.gapPrevMs), next: gap(stats.gapNextMs) })}` : ''
            }`
          : ''}
      </span>
    </div>
  );
}

export function IssueList({ issues, cues, commands }: { issues: CueIssue[]; cues: readonly Cue[]; commands: ProCommands }) {
  const tt = useT();
  return (
    <div className="wf-issues" data-testid="wf-issues">
      <h3>{tt('wf_issues')}</h3>
      {issues.length === 0 ? (
        <p className="muted">{tt('wf_no_issues')}</p>
      ) : (
        <ul>
          {issues.map((is, k) => (
            <li key={k} data-testid={`wf-issue-${is.cueId}`}>
              <button
                type="button"
                onClick={() => {
                  const c = cues.find((x) => x.id === is.cueId);
                  if (c) commands.pickIssue(k, c);
                }}
              >
                {tt(is.key, is.vars as Record<string, string | number>)}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function GotoDialog({ goto, dispatch, commands }: { goto: NonNullable<PanelState['goto']>; dispatch: Dispatch; commands: ProCommands }) {
  const tt = useT();
  return (
    <Modal label={tt('wf_goto')} testId="wf-goto" onClose={() => dispatch({ type: 'closeGoto' })}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          commands.submitGoto();
        }}
      >
        <h2>{tt('wf_goto')}</h2>
        <input data-testid="wf-goto-input" value={goto.text} onChange={(e) => dispatch({ type: 'typeGoto', text: e.target.value })} />
        <button type="submit">{tt('wf_goto_go')}</button>
        {goto.rejected && (
          <p className="error" role="alert">
            {tt('clip_err_format')}
          </p>
        )}
      </form>
    </Modal>
  );
}

export function DeleteDialog({ confirm, dispatch, commands }: { confirm: NonNullable<PanelState['confirm']>; dispatch: Dispatch; commands: ProCommands }) {
  const tt = useT();
  const counted = usePlural();
  const cancel = () => dispatch({ type: 'cancelDelete' });
  return (
    <Modal label={tt('wf_delete')} testId="wf-delete-confirm" onClose={cancel}>
      <p>{counted('wf_delete_many', confirm.cues.length, { count: confirm.cues.length })}</p>
      {confirm.cards > 0 && <p>{tt('wf_delete_cards', { n: confirm.cards }, confirm.cards)}</p>}
      <button type="button" data-testid="wf-delete-yes" onClick={commands.confirmDelete}>
        {tt('wf_delete')}
      </button>
      <button type="button" onClick={cancel}>
        {tt('wf_cancel')}
      </button>
    </Modal>
  );
}
