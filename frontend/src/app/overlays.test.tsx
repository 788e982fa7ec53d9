// The frame's shared overlays: the confirmation queue and the single notice.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { ConfirmDialog } from './ConfirmDialog';
import { ask, confirmAction } from '../shared/confirm';
import { NoticeToast } from './Notice';
import { appStore } from '../store';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  appStore.getState().dismissNotification();
});

describe('confirmation dialog', () => {
  it('shows requests one at a time and keeps an armed choice disabled for its delay', async () => {
    vi.useFakeTimers();
    render(<ConfirmDialog />);
    let first: string | null | undefined;
    void ask({ title: 'Delete item?', choices: [{ id: 'all', label: 'Delete All Data', destructive: true, armDelayMs: 2000 }] }).then((c) => (first = c));
    const second = confirmAction({ title: 'Second?', confirmLabel: 'Yes' });
    await act(async () => {});
    expect(screen.getByRole('dialog').textContent).toContain('Delete item?');
    const armed = screen.getByText('Delete All Data') as HTMLButtonElement;
    expect(armed.disabled).toBe(true);
    await act(async () => vi.advanceTimersByTime(2000));
    expect(armed.disabled).toBe(false);
    fireEvent.click(armed);
    await act(async () => {});
    expect(first).toBe('all');
    expect(screen.getByRole('dialog').textContent).toContain('Second?');
    fireEvent.keyDown(document, { key: 'Escape' });
    await expect(second).resolves.toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('notice', () => {
  it('dismisses itself after 6 s, with no timer while the pointer rests on it', async () => {
    vi.useFakeTimers();
    render(<NoticeToast />);
    act(() => appStore.getState().notify('Saved', 'success'));
    const toast = screen.getByTestId('notice');
    expect(toast.getAttribute('aria-live')).toBe('polite');
    await act(async () => vi.advanceTimersByTime(5000));
    fireEvent.mouseEnter(toast);
    await act(async () => vi.advanceTimersByTime(10000));
    expect(screen.queryByTestId('notice')).not.toBeNull();
    fireEvent.mouseLeave(toast);
    await act(async () => vi.advanceTimersByTime(5999));
    expect(screen.queryByTestId('notice')).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.queryByTestId('notice')).toBeNull();
  });

  it('restarts the timer when a new notice replaces the old one, and Escape dismisses', async () => {
    vi.useFakeTimers();
    render(<NoticeToast />);
    act(() => appStore.getState().notify('first'));
    await act(async () => vi.advanceTimersByTime(4000));
    act(() => appStore.getState().notify('second'));
    await act(async () => vi.advanceTimersByTime(4000));
    expect(screen.getByTestId('notice').textContent).toContain('second');
    expect(screen.getByTestId('notice').getAttribute('role')).toBe('alert');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByTestId('notice')).toBeNull();
  });
});
