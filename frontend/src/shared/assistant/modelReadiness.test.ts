import { describe, expect, it } from 'vitest';
import type { Invoke } from '../../api';
import { localModelReady } from '../levelAssessment';
import { readyLocalModel } from './modelReadiness';

type Status = { readonly server_running?: boolean; readonly model_path?: string | null } | 'fails';

function server(status: Status, startFails = false) {
  const calls: string[] = [];
  return {
    calls,
    llm: {
      llmCheckStatus: async () => {
        calls.push('check');
        if (status === 'fails') throw new Error('no answer');
        return status;
      },
      llmStartServer: async () => {
        calls.push('start');
        if (startFails) throw new Error('Model not found');
        return { server_running: true, model_path: '/m.gguf', model_name: 'm' };
      },
    },
  };
}

describe('making the local model ready', () => {
  const running = { server_running: true, model_path: '/m.gguf' };
  const runningWithoutModel = { server_running: true, model_path: null };
  const noModel = { server_running: false, model_path: null };
  const stopped = { server_running: false, model_path: '/m.gguf' };
  it.each([
    ['a running server', running, true, 'server-first', 'ready', ['check']],
    ['a running server', running, true, 'model-first', 'ready', ['check']],
    ['a running server without a model path', runningWithoutModel, true, 'server-first', 'ready', ['check']],
    ['a running server without a model path', runningWithoutModel, true, 'model-first', 'no-model', ['check']],
    ['no model file', noModel, true, 'server-first', 'no-model', ['check']],
    ['no model file', noModel, true, 'model-first', 'no-model', ['check']],
    ['an unanswered check', 'fails' as const, true, 'server-first', 'no-model', ['check']],
    ['a stopped server, started', stopped, true, 'model-first', 'ready', ['check', 'start']],
    ['a stopped server, started', stopped, true, 'server-first', 'ready', ['check', 'start']],
    ['a stopped server, not to be started', stopped, false, 'server-first', 'not-started', ['check']],
  ] as const)('%s, %s asked first', async (_name, status, start, order, kind, calls) => {
    const s = server(status);
    expect((await readyLocalModel(s.llm, { start, order })).kind).toBe(kind);
    expect(s.calls).toEqual(calls);
  });

  it("the level assessment's readiness asks for the model file first; a cloud provider is ready as it is", async () => {
    for (const [provider, status, want] of [
      ['local', runningWithoutModel, 'no-model'],
      ['local', running, 'ready'],
      ['local', stopped, 'not-started'],
      ['openai', noModel, 'ready'],
    ] as const) {
      const invoke = (async (name: string) => (name === 'provider_status' ? { active_provider: provider } : status)) as Invoke;
      expect(await localModelReady(invoke, { start: false }), `${provider} ${JSON.stringify(status)}`).toBe(want);
    }
  });

  it('tells a failed start with its error, and says when the start begins', async () => {
    const s = server({ server_running: false, model_path: '/m.gguf' }, true);
    const steps: string[] = [];
    const outcome = await readyLocalModel(s.llm, { onStarting: () => steps.push('starting') });
    expect(outcome).toEqual({ kind: 'failed', error: new Error('Model not found') });
    expect(steps).toEqual(['starting']);
  });

  it('sets nothing for a caller that went away during a wait', async () => {
    let live = true;
    const s = server({ server_running: false, model_path: '/m.gguf' });
    const start = s.llm.llmStartServer;
    s.llm.llmStartServer = async () => {
      live = false;
      return start();
    };
    expect((await readyLocalModel(s.llm, { live: () => live })).kind).toBe('gone');
  });
});
