// The palette, the overlay and the shortcut settings rendered against a fake shell bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { appStore } from '../store';
import { CommandPalette } from './CommandPalette';
import { ShortcutOverlay } from './ShortcutOverlay';
import { ShortcutsSection } from '../settings/ShortcutsSection';
import { shortcuts } from './registry';
import { installFakeBridge } from '../test/fakes';

const ctrlK = (target: Element = document.body) => fireEvent.keyDown(target, { key: 'k', ctrlKey: true });

beforeEach(() => {
  window.localStorage.clear();
  appStore.setState({ currentView: 'library', libView: 'player', settingsOpen: false, settingsSectionRequest: null });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  shortcuts.clearAllOverrides();
  delete window.__VELLUMORA__;
});

describe('command palette', () => {
  it('opens on Ctrl+K with the recent media and never searches for one character', async () => {
    vi.useFakeTimers();
    const videos = Array.from({ length: 8 }, (_, i) => ({ id: i + 1, path: `/m/${i}.mp4`, title: `Clip ${i + 1}`, last_opened_at: 1000 + i }));
    const calls = installFakeBridge({ get_all_videos: () => videos });
    render(<CommandPalette />);
    await act(async () => void ctrlK());
    const input = screen.getByTestId('palette-input') as HTMLInputElement;
    expect(input.placeholder).toBe('Type a command or search…');
    expect(document.activeElement).toBe(input);
    await act(async () => {});
    const media = screen.getAllByTestId(/^palette-item-video:/).map((e) => e.textContent);
    expect(media).toEqual(['Clip 8', 'Clip 7', 'Clip 6', 'Clip 5', 'Clip 4', 'Clip 3']);

    fireEvent.change(input, { target: { value: 'z' } });
    await act(async () => vi.advanceTimersByTime(1000));
    expect(calls.filter((c) => c.cmd === 'search_global')).toEqual([]);
    fireEvent.change(input, { target: { value: 'zoom' } });
    await act(async () => vi.advanceTimersByTime(150));
    expect(calls.filter((c) => c.cmd === 'search_global').map((c) => c.args)).toEqual([{ query: 'zoom', limit: 48 }]);
    const labels = screen.getAllByRole('option').map((o) => o.querySelector('.palette-label')?.textContent);
    expect(labels).toEqual(['Zoom in (UI)', 'Zoom out (UI)', 'Reset zoom (UI)']);

    // Running an action closes the palette and remembers it.
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.queryByTestId('command-palette')).toBeNull();
    expect(JSON.parse(window.localStorage.getItem('command-frecency:v1')!)).toHaveProperty(['view.zoom-out', 'count'], 1);
  });

  it('does nothing for Ctrl+K inside a note editor, and toggles closed otherwise', async () => {
    installFakeBridge({ get_all_videos: () => [] });
    render(
      <div>
        <div data-note-editor="">
          <button type="button">in note</button>
        </div>
        <CommandPalette />
      </div>,
    );
    const inNote = screen.getByText('in note');
    inNote.focus();
    await act(async () => void ctrlK(inNote));
    expect(screen.queryByTestId('command-palette')).toBeNull();
    inNote.blur();
    await act(async () => void ctrlK());
    expect(screen.getByTestId('command-palette')).toBeTruthy();
    await act(async () => void ctrlK());
    expect(screen.queryByTestId('command-palette')).toBeNull();
  });
});

describe('shortcut overlay', () => {
  it('opens on "?", filters, says when nothing matches and leads to the settings section', async () => {
    installFakeBridge({});
    render(<ShortcutOverlay />);
    await act(async () => void fireEvent.keyDown(document.body, { key: '?' }));
    const overlay = screen.getByTestId('shortcut-overlay');
    // In the library layout the library scope comes first.
    expect(overlay.querySelector('section')?.getAttribute('data-testid')).toBe('shortcut-scope-library');
    expect(within(screen.getByTestId('shortcut-scope-player')).getByText('Toggle repeat (loop active subtitle)')).toBeTruthy();

    const filter = screen.getByTestId('shortcut-filter');
    fireEvent.change(filter, { target: { value: 'zzzz' } });
    expect(screen.getByTestId('shortcut-no-match').textContent).toBe('No shortcuts match');
    // Escape clears a filter first, then closes.
    fireEvent.keyDown(filter, { key: 'Escape' });
    expect((screen.getByTestId('shortcut-filter') as HTMLInputElement).value).toBe('');
    fireEvent.change(screen.getByTestId('shortcut-filter'), { target: { value: 'ctrl k' } });
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Open command palette' + 'CtrlK']);

    fireEvent.click(screen.getByTestId('shortcut-customize'));
    expect(screen.queryByTestId('shortcut-overlay')).toBeNull();
    expect(appStore.getState()).toMatchObject({ settingsOpen: true, settingsSectionRequest: 'shortcuts' });
  });

  it('leaves "?" to text fields', async () => {
    installFakeBridge({});
    render(
      <>
        <input data-testid="field" />
        <ShortcutOverlay />
      </>,
    );
    await act(async () => void fireEvent.keyDown(screen.getByTestId('field'), { key: '?' }));
    expect(screen.queryByTestId('shortcut-overlay')).toBeNull();
  });
});

describe('rebinding in the settings window', () => {
  it('refuses a combination in use and takes a free one, with Changed and Reset', async () => {
    installFakeBridge({});
    render(<ShortcutsSection />);
    const row = () => screen.getByTestId('shortcut-row-player.repeat');
    fireEvent.click(screen.getByTestId('rebind-player.repeat'));
    expect(screen.getByTestId('rebind-player.repeat').textContent).toBe('Press keys… (Esc cancels)');
    // A modifier alone does not end the recording.
    fireEvent.keyDown(window, { key: 'Shift', shiftKey: true });
    fireEvent.keyDown(window, { key: ' ' });
    expect(within(row()).getByRole('alert').textContent).toBe('Already used by: Play / pause');
    expect(shortcuts.combosOf('player.repeat')).toEqual(['r']);

    fireEvent.click(screen.getByTestId('rebind-player.repeat'));
    fireEvent.keyDown(window, { key: 'Shift', shiftKey: true });
    fireEvent.keyDown(window, { key: 'R', shiftKey: true });
    expect(shortcuts.combosOf('player.repeat')).toEqual(['shift+r']);
    expect(within(row()).getByText('Changed')).toBeTruthy();
    expect(screen.getByTestId('rebind-player.repeat').textContent).toBe('⇧R');
    fireEvent.click(within(row()).getByText('Reset'));
    expect(shortcuts.combosOf('player.repeat')).toEqual(['r']);
    expect(screen.queryByTestId('reset-all-shortcuts')).toBeNull();
  });

  it('shows at most 8 entries per group until "Show all", and every entry while searching', () => {
    installFakeBridge({});
    render(<ShortcutsSection />);
    const player = () => screen.getByTestId('shortcut-group-player');
    expect(within(player()).getAllByRole('listitem')).toHaveLength(8);
    fireEvent.click(within(player()).getByText('Show all 24'));
    expect(within(player()).getAllByRole('listitem')).toHaveLength(24);
    fireEvent.change(screen.getByPlaceholderText('Search shortcuts'), { target: { value: 'nothing like this' } });
    expect(screen.getByText('No shortcut matches “nothing like this”.')).toBeTruthy();
  });
});
