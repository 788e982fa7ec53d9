// The panel's settings page: it edits a copy of the settings, which replaces them only on save
// ("llm_chat_settings"); "Restore Defaults" resets the copy. Re-indexing rebuilds the open
// item's memory.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../api';
import { useT } from '../../i18n/useT';
import { DEFAULT_PANEL_SETTINGS, type PanelSettings as Settings } from '../../shared/assistant/prompts';
import { embeddingModelMissing, ModelMissingLine } from '../../shared/assistant/memoryModel';
import { firstControl } from '../../shared/focus';
import { reindexOutcome, type ReindexState } from './rules';

interface Props {
  settings: Settings;
  videoId: number | null;
  onSave: (s: Settings) => void;
}

export function PanelSettings({ settings, videoId, onSave }: Props) {
  const tr = useT();
  const [draft, setDraft] = useState<Settings>(() => ({ ...settings }));
  const [reindex, setReindex] = useState<ReindexState>('idle');
  // A re-index that failed for want of a text-embedding model.
  const [noModel, setNoModel] = useState(false);
  const live = useRef(true);
  const form = useRef<HTMLFormElement>(null);
  // The page opens with the focus on its first control.
  useEffect(() => {
    firstControl(form.current)?.focus();
    return () => {
      live.current = false;
    };
  }, []);
  const change = (c: Partial<Settings>) => setDraft((d) => ({ ...d, ...c }));

  const runReindex = async () => {
    if (videoId == null || reindex === 'running') return;
    setReindex('running');
    setNoModel(false);
    let outcome: ReindexState;
    let cause: unknown = null;
    try {
      const r = await api.memory.memoryReindexVideo({ videoId });
      outcome = reindexOutcome(r);
      cause = r?.error;
    } catch (e) {
      console.warn('re-index failed', e);
      outcome = 'failed';
      cause = e;
    }
    if (!live.current) return;
    setReindex(outcome);
    setNoModel(outcome === 'failed' && embeddingModelMissing(cause));
  };

  return (
    <form
      ref={form}
      className="assistant-settings"
      data-testid="assistant-settings"
      onSubmit={(e) => {
        e.preventDefault();
        onSave({ ...draft });
      }}
    >
      <label className="assistant-field">
        <span>{tr('as_set_system_prompt')}</span>
        <textarea data-testid="assistant-set-prompt" rows={5} value={draft.systemPrompt} onChange={(e) => change({ systemPrompt: e.target.value })} />
        <small className="muted">{tr('as_set_prompt_hint')}</small>
      </label>
      <label className="assistant-check">
        <input type="checkbox" data-testid="assistant-set-subtitles" checked={draft.includeSubtitleContext} onChange={(e) => change({ includeSubtitleContext: e.target.checked })} />
        <span>{tr('as_set_subtitles')}</span>
      </label>
      <small className="muted">{tr('as_set_subtitles_hint')}</small>
      <label className="assistant-check">
        <input type="checkbox" data-testid="assistant-set-memory" checked={draft.useVideoMemory} onChange={(e) => change({ useVideoMemory: e.target.checked })} />
        <span>{tr('as_set_memory')}</span>
      </label>
      <label className="assistant-field inline">
        <span>{tr('as_set_scope')}</span>
        <select
          data-testid="assistant-set-scope"
          value={draft.memoryScope}
          disabled={!draft.useVideoMemory}
          onChange={(e) => change({ memoryScope: e.target.value === 'library' ? 'library' : 'video' })}
        >
          <option value="video">{tr('as_set_scope_video')}</option>
          <option value="library">{tr('as_set_scope_library')}</option>
        </select>
      </label>
      <div className="assistant-row">
        <button type="button" data-testid="assistant-reindex" disabled={videoId == null || reindex === 'running'} onClick={() => void runReindex()}>
          {tr('as_reindex')}
        </button>
        {reindex !== 'idle' && (
          <span role="status" data-testid="assistant-reindex-status" data-state={reindex} className={reindex === 'failed' ? 'error' : 'muted'}>
            {reindex === 'running' ? tr('as_reindexing') : reindex === 'done' ? tr('as_reindexed') : tr('as_reindex_failed')}
          </span>
        )}
        {reindex === 'failed' && noModel && <ModelMissingLine />}
      </div>
      <label className="assistant-field">
        <span>
          {tr('as_set_max_tokens')}: <output data-testid="assistant-set-max-tokens-value">{draft.maxTokens}</output>
        </span>
        <input
          type="range"
          data-testid="assistant-set-max-tokens"
          min={64}
          max={2048}
          step={64}
          value={draft.maxTokens}
          onChange={(e) => change({ maxTokens: Number(e.target.value) })}
        />
      </label>
      <div className="assistant-row">
        <button type="button" data-testid="assistant-set-defaults" onClick={() => setDraft({ ...DEFAULT_PANEL_SETTINGS })}>
          {tr('as_restore_defaults')}
        </button>
        <button type="submit" className="primary" data-testid="assistant-set-save">
          {tr('as_save')}
        </button>
      </div>
    </form>
  );
}
