// Example sentences for many cards of one media: the learner's go-ahead for more than a few
// cards, the start of the back end's batch, and its progress from "vocab-example-batch-progress"
// (kept per media, so the Vocabulary tab and the word-finding dialog show the same batch).
import { useCallback, useEffect, useRef, useState } from 'react';
import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';
import { subscribe } from '../../../bridge/event';
import { ask } from '../../../shared/confirm';
import { translate } from '../../../i18n/t';
import { useT } from '../../../i18n/useT';
import { appStore } from '../../../store';
import { batchLine, exampleConfirm, newerStatus, type BatchStatus } from './rules';
import { api } from '../../../api';
import './messages';

export const EXAMPLE_EVENT = 'vocab-example-batch-progress';

export const exampleBatches = createStore<{ byMedia: Record<number, BatchStatus | null> }>(() => ({ byMedia: {} }));

export function recordBatchStatus(s: BatchStatus | null | undefined, fresh = false): void {
  if (!s || typeof s.mediaId !== 'number') return;
  exampleBatches.setState((st) => ({ byMedia: { ...st.byMedia, [s.mediaId]: fresh ? s : newerStatus(st.byMedia[s.mediaId] ?? null, s) } }));
}

let listeners = 0;
let stop: (() => void) | null = null;
function useBatchEvents() {
  useEffect(() => {
    if (listeners++ === 0) stop = subscribe<BatchStatus>(EXAMPLE_EVENT, (e) => recordBatchStatus(e.payload));
    return () => {
      if (--listeners === 0) {
        stop?.();
        stop = null;
      }
    };
  }, []);
}

async function activeProvider(): Promise<string> {
  // Unknown providers count as the local one.
  const st = await api.llm.providerStatus().catch(() => null);
  return st?.active_provider ?? 'local';
}

// Asks (for more than a few cards) and starts the batch; false when the learner declined or it
// could not start (the reason is shown as a notice).
export async function startExamples(mediaId: number, cardIds: readonly string[]): Promise<boolean> {
  const lang = appStore.getState().uiLang;
  const tr = (k: string, v?: Record<string, string | number>, count?: number) => translate(lang, k, v, count);
  if (cardIds.length === 0) return false;
  const confirm = exampleConfirm(cardIds.length, await activeProvider());
  if (confirm) {
    const yes = await ask({ title: tr('va_examples_confirm_title'), body: tr(confirm.key, confirm.vars, confirm.count), choices: [{ id: 'yes', label: tr('va_examples_go') }] });
    if (yes !== 'yes') return false;
  }
  try {
    const r = await api.vocabulary.vocabGenerateExamplesBatch({ cardIds: [...cardIds] });
    if (r?.started) {
      // The new batch counts from zero: the last one's report must not outrank it.
      exampleBatches.setState((st) => ({ byMedia: { ...st.byMedia, [mediaId]: null } }));
      // The batch status is read again by the next poll.
      const now = await api.vocabulary.vocabExampleBatchStatus({ mediaId }).catch(() => null);
      if (now) recordBatchStatus(now);
    } else appStore.getState().notify(tr('va_examples_queued', { n: r?.queued ?? cardIds.length }, r?.queued ?? cardIds.length), 'info');
    return true;
  } catch (e) {
    appStore.getState().notify(tr('va_examples_failed', { error: String(e) }), 'error');
    // The batch may have been registered and ended with the reason: show it.
    const now = await api.vocabulary.vocabExampleBatchStatus({ mediaId }).catch(() => null);
    if (now) recordBatchStatus(now, true);
    return false;
  }
}

export function ExampleBatchLine({ mediaId }: { mediaId: number }) {
  const tt = useT();
  useBatchEvents();
  const status = useStore(exampleBatches, (s) => s.byMedia[mediaId] ?? null);
  if (!status) return null;
  const line = batchLine(status);
  return (
    <p className={status.error ? 'error' : 'muted'} data-testid="va-examples-status" data-running={status.running ? 'true' : 'false'} style={{ overflowWrap: 'anywhere' }}>
      {tt(line.key, line.vars, line.count)}
    </p>
  );
}

// "Fill examples for {n} cards": the media's cards without an example sentence. A queue left
// from an earlier run is picked up again when the tab opens.
export function ExampleFill({ mediaId, refreshKey }: { mediaId: number; refreshKey?: unknown }) {
  const tt = useT();
  useBatchEvents();
  const status = useStore(exampleBatches, (s) => s.byMedia[mediaId] ?? null);
  const [missing, setMissing] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const running = status?.running ?? false;

  // Answers may arrive out of order: only the latest read sets the count.
  const reads = useRef(0);
  const load = useCallback(async () => {
    const read = ++reads.current;
    // With no list read, the button offers nothing to fill.
    const ids = await api.vocabulary.vocabCardsMissingExample({ videoId: mediaId }).catch(() => []);
    if (read === reads.current) setMissing(Array.isArray(ids) ? ids : []);
  }, [mediaId]);

  useEffect(() => {
    let live = true;
    void (async () => {
      // Status and resume are best effort: the batch keeps running on the back end and the next poll shows it.
      const now = await api.vocabulary.vocabExampleBatchStatus({ mediaId }).catch(() => null);
      if (live && now) recordBatchStatus(now);
      // A queue that cannot resume stays as it was; the button can start it again.
      const r = await api.vocabulary.vocabResumeExampleQueue({ mediaId }).catch(() => null);
      if (live && r?.started) {
        // The batch runs on; the next poll shows its status.
        const s = await api.vocabulary.vocabExampleBatchStatus({ mediaId }).catch(() => null);
        if (live && s) recordBatchStatus(s, true);
      }
    })();
    return () => {
      live = false;
    };
  }, [mediaId]);

  // The count is read again whenever a batch ends or the cards changed.
  useEffect(() => {
    if (!running) void load();
  }, [load, running, refreshKey]);

  const fill = async () => {
    setBusy(true);
    await startExamples(mediaId, missing);
    setBusy(false);
  };

  return (
    <div data-testid="va-examples">
      {missing.length > 0 && !running && (
        <button type="button" data-testid="va-examples-fill" disabled={busy} onClick={() => void fill()}>
          {tt('va_examples_fill', { n: missing.length }, missing.length)}
        </button>
      )}
      <ExampleBatchLine mediaId={mediaId} />
    </div>
  );
}
