// Making the local model ready, the one flow every view that talks to it follows: its server is
// checked, a missing model file is told apart, and the server is started when the caller allows.
// Each view turns the outcome into its own texts, and says which question comes first: whether
// the server runs (the chats: a running server is ready even when the status names no model
// file) or whether a model file is set (the background helpers, which never use a server that
// has no model behind it).
import type { llmClient } from '../../api/llm';

type LocalServer = Pick<ReturnType<typeof llmClient>, 'llmCheckStatus' | 'llmStartServer'>;

// 'gone' when the caller went away during a wait; `failed` holds the start's error.
export type LocalModelOutcome = { kind: 'ready' } | { kind: 'no-model' } | { kind: 'not-started' } | { kind: 'gone' } | { kind: 'failed'; error: unknown };

export interface ReadyOptions {
  // 'model-first': no model path answers 'no-model' even while a server runs.
  order?: 'server-first' | 'model-first';
  // Whether the server may be started; without it a stopped server answers 'not-started'.
  start?: boolean;
  // Asked after each wait: false ends the flow with 'gone', so nothing is set for a closed view.
  live?: () => boolean;
  // Called once the start begins.
  onStarting?: () => void;
  // Called with the outcome as soon as it is known (never with 'gone'), before the answer
  // resolves, so a view shows it without waiting another turn.
  onOutcome?: (outcome: Exclude<LocalModelOutcome, { kind: 'gone' }>) => void;
}

export async function readyLocalModel(llm: LocalServer, { start = true, order = 'server-first', live = () => true, onStarting, onOutcome }: ReadyOptions = {}): Promise<LocalModelOutcome> {
  const done = (outcome: LocalModelOutcome): LocalModelOutcome => {
    if (outcome.kind !== 'gone') onOutcome?.(outcome);
    return outcome;
  };
  // An unanswered check reads as a stopped server without a model, which the caller tells.
  const status = await llm.llmCheckStatus().catch(() => null);
  if (!live()) return { kind: 'gone' };
  if (order === 'model-first' && !status?.model_path) return done({ kind: 'no-model' });
  if (status?.server_running) return done({ kind: 'ready' });
  if (!status?.model_path) return done({ kind: 'no-model' });
  if (!start) return done({ kind: 'not-started' });
  onStarting?.();
  try {
    await llm.llmStartServer();
    return live() ? done({ kind: 'ready' }) : { kind: 'gone' };
  } catch (error) {
    return live() ? done({ kind: 'failed', error }) : { kind: 'gone' };
  }
}
