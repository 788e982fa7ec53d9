import { describe, expect, it } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useBusyWork } from './useBusyWork';

describe('busy work', () => {
  it('is busy while the change runs, shows its failure until the next one, and never rejects', async () => {
    const live = { current: true };
    const { result } = renderHook(() => useBusyWork(live));
    let finish!: () => void;
    let running!: Promise<void>;
    act(() => void (running = result.current.run(() => new Promise<void>((ok) => (finish = ok)))));
    expect(result.current.busy).toBe(true);
    await act(async () => (finish(), await running));
    expect(result.current).toMatchObject({ busy: false, error: null });
    await act(() => result.current.run(() => Promise.reject('locked'), (e) => `Not saved: ${String(e)}`));
    expect(result.current).toMatchObject({ busy: false, error: 'Not saved: locked' });
    await act(() => result.current.run(() => Promise.reject('gone')));
    expect(result.current.error).toBe('gone');
    await act(() => result.current.run(async () => undefined));
    expect(result.current.error).toBeNull();
  });

  it('sets nothing once the view is gone', async () => {
    const live = { current: true };
    const { result } = renderHook(() => useBusyWork(live));
    await act(() =>
      result.current.run(async () => {
        live.current = false;
        throw 'late';
      }),
    );
    expect(result.current).toMatchObject({ busy: true, error: null });
  });
});
