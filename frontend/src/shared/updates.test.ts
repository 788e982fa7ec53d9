import { describe, expect, it, vi } from 'vitest';
import { deferred, fakeInvoke } from '../test/fakes';
import type { UpdatePhase } from '../store/slices/updates';
import { createUpdateService, progressMark, UPDATE_PROGRESS_EVENT } from './updates';

function harness(handlers: Parameters<typeof fakeInvoke>[0]) {
  const invoke = fakeInvoke(handlers);
  let phase: UpdatePhase = { kind: 'idle' };
  const phases: UpdatePhase[] = [];
  let emit: ((p: unknown) => void) | null = null;
  const stopped = vi.fn();
  const log = vi.fn();
  const service = createUpdateService({
    invoke,
    listen: async (event, handler) => {
      expect(event).toBe(UPDATE_PROGRESS_EVENT);
      emit = handler as (p: unknown) => void;
      return stopped;
    },
    phase: () => phase,
    setPhase: (p) => {
      phase = p;
      phases.push(p);
    },
    log,
  });
  return { service, invoke, phases, emit: (p: unknown) => emit!(p), stopped, log, phase: () => phase };
}

describe('update check', () => {
  it.each([
    [false, { version: '0.4.0', body: 'Notes' }, { kind: 'available', version: '0.4.0', notes: 'Notes' }],
    [false, null, { kind: 'up-to-date', version: '0.3.0' }],
    [true, null, { kind: 'idle' }],
  ])('silent %s, answer %j gives %j', async (silent, answer, final) => {
    const h = harness({ 'plugin:updater|check': () => answer, 'plugin:app|version': () => '0.3.0' });
    await h.service.checkForUpdate({ silent });
    expect(h.phases[0].kind).toBe(silent ? final.kind : 'checking');
    expect(h.phase()).toEqual(final);
  });

  it('a failed check is an error openly and idle silently, written to the console only', async () => {
    for (const silent of [false, true]) {
      const h = harness({
        'plugin:updater|check': () => {
          throw 'updater: the update service answered 503 Service Unavailable';
        },
      });
      await h.service.checkForUpdate({ silent });
      expect(h.phase().kind).toBe(silent ? 'idle' : 'error');
      expect(h.log).toHaveBeenCalledWith('[updater] update check skipped:', expect.stringContaining('503'));
    }
  });
});

describe('update installation', () => {
  it('publishes the download only when its whole percent changes, then restarts', async () => {
    const install = deferred<null>();
    const h = harness({
      'plugin:updater|check': () => ({ version: '0.4.0', body: '' }),
      'plugin:updater|download_and_install': () => install.promise,
      'plugin:process|restart': () => null,
    });
    await h.service.checkForUpdate();
    const running = h.service.installUpdate();
    await vi.waitFor(() => expect(h.invoke.called('plugin:updater|download_and_install')).toHaveLength(1));
    // A second install while one runs does nothing.
    await h.service.installUpdate();
    expect(h.invoke.called('plugin:updater|download_and_install')).toHaveLength(1);

    const before = h.phases.length;
    h.emit({ event: 'Started', data: { contentLength: 1000 } });
    for (let i = 0; i < 20; i++) h.emit({ event: 'Progress', data: { chunkLength: 3 } }); // 60 bytes: 6 %
    h.emit({ event: 'Progress', data: { chunkLength: 940 } });
    const downloads = h.phases.slice(before).filter((p) => p.kind === 'downloading');
    expect(downloads.map((p) => progressMark((p as { downloaded: number }).downloaded, 1000))).toEqual([0, 1, 2, 3, 4, 5, 6, 100]);
    h.emit({ event: 'Finished' });
    expect(h.phase()).toEqual({ kind: 'installing', version: '0.4.0' });
    install.resolve(null);
    await running;
    expect(h.phase()).toEqual({ kind: 'restarting' });
    expect(h.invoke.called('plugin:process|restart')).toHaveLength(1);
    expect(h.stopped).toHaveBeenCalled();
  });

  it('counts whole MiB without a total, and a failure ends in the error phase without a restart', async () => {
    const install = deferred<null>();
    const h = harness({
      'plugin:updater|check': () => ({ version: '0.4.0' }),
      'plugin:updater|download_and_install': () => install.promise,
    });
    await h.service.checkForUpdate();
    const running = h.service.installUpdate();
    await vi.waitFor(() => expect(h.invoke.called('plugin:updater|download_and_install')).toHaveLength(1));
    h.emit({ event: 'Started', data: { contentLength: null } });
    for (let i = 0; i < 8; i++) h.emit({ event: 'Progress', data: { chunkLength: 512 * 1024 } });
    expect(h.phases.filter((p) => p.kind === 'downloading')).toHaveLength(5); // 0, 1, 2, 3, 4 MiB
    install.reject('updater: the update\'s signature does not verify');
    await running;
    expect(h.phase()).toEqual({ kind: 'error' });
    expect(h.log).toHaveBeenCalledWith('[updater] install failed:', expect.stringContaining('signature'));
    expect(h.invoke.called('plugin:process|restart')).toHaveLength(0);
  });

  it('does nothing without a known update', async () => {
    const h = harness({});
    await h.service.installUpdate();
    expect(h.invoke.calls).toHaveLength(0);
  });
});
