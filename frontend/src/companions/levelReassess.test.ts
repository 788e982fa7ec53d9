import { describe, expect, it } from 'vitest';
import { fakeInvoke } from '../test/fakes';
import { reassessLevelIfDue } from './levelReassess';

const NOW = () => new Date('2026-03-08T10:00:00Z');

function backend(last: string | null, running: boolean, chat: () => unknown = () => ({ answer: '{"level": "B2", "rationale": "ok"}' })) {
  return fakeInvoke({
    setting_get: (a) => (a.key === 'level_last_assessed' ? last : null),
    setting_set: () => null,
    llm_check_status: () => ({ server_running: running, model_path: '/m/a.gguf' }),
    llm_start_server: () => null,
    provider_status: () => ({ active_provider: 'local' }),
    llm_chat: chat,
  });
}

describe('the level reassessment at start', () => {
  it.each([
    ['absent, server running', null, true, true],
    ['7 days old, server running', '2026-03-01', true, true],
    ['6 days old, server running', '2026-03-02', true, false],
    ['absent, no server', null, false, false],
  ])('%s', async (_, last, running, runs) => {
    const invoke = backend(last, running);
    expect(await reassessLevelIfDue(invoke, NOW)).toBe(runs);
    expect(invoke.called('llm_chat')).toHaveLength(runs ? 1 : 0);
    expect(invoke.called('llm_start_server')).toHaveLength(0);
    if (runs) expect(invoke.called('setting_set').find((c) => c.args.key === 'level_last_assessed')?.args.value).toBe('2026-03-08');
  });

  it('swallows a failing model call', async () => {
    const invoke = backend(null, true, () => {
      throw 'model crashed';
    });
    expect(await reassessLevelIfDue(invoke, NOW)).toBe(false);
  });
});
