import { describe, expect, it } from 'vitest';
import { readyLocalModel } from './modelReadiness';

type Status = { server_running?: boolean; model_path?: string | null } | 'fails';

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
  it.each([
    ['a running server', { server_running: true, model_path: '/m.gguf' }, true, 'ready', ['check']],
    ['no model file', { server_running: false, model_path: null }, true, 'no-model', ['check']],
    ['an unanswered check', 'fails' as const, true, 'no-model', ['check']],
    ['a stopped server, started', { server_running: false, model_path: '/m.gguf' }, true, 'ready', ['check', 'start']],
    ['a stopped server, not to be started', { server_running: false, model_path: '/m.gguf' }, false, 'not-started', ['check']],
  ])('%s', async (_name, status, start, kind, calls) => {
    const s = server(status);
    expect((await readyLocalModel(s.llm, { start })).kind).toBe(kind);
    expect(s.calls).toEqual(calls);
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
