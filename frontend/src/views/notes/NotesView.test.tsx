// The notes view against a fake bridge: what it reads when, and which answers it keeps.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { deferred, installFakeBridge } from '../../test/fakes';
import { NotesView } from './NotesView';

// The list draws only the lines in sight, so it needs a height; the test page measures none.
beforeEach(() => void vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600));
afterEach(() => {
  vi.restoreAllMocks();
  cleanup();
  delete window.__VELLUMORA__;
});

const note = (id: number, title: string) => ({ id, title, video_id: null, preview: '', created_at: id, updated_at: id });
const titles = () => [...document.querySelectorAll('.note-card-title')].map((e) => e.textContent);

describe('the notes view', () => {
  it('keeps the answer of the newest search when an older one comes late', async () => {
    const answers = new Map<string | null, ReturnType<typeof deferred<unknown[]>>>();
    const calls = installFakeBridge({
      notes_list: (a) => {
        const d = deferred<unknown[]>();
        answers.set(a.query as string | null, d);
        return d.promise;
      },
      notes_trash_list: () => [],
    });
    render(<NotesView />);
    // The first read, and the one of the search field once it has been still.
    await waitFor(() => expect(calls.called('notes_list')).toHaveLength(2));
    await act(async () => answers.get(null)!.resolve([note(1, 'car'), note(2, 'cat')]));
    expect(titles()).toEqual(['cat', 'car']);
    fireEvent.change(screen.getByTestId('notes-search'), { target: { value: 'ca' } });
    await waitFor(() => expect(answers.has('ca')).toBe(true));
    fireEvent.change(screen.getByTestId('notes-search'), { target: { value: 'cat' } });
    await waitFor(() => expect(answers.has('cat')).toBe(true));
    await act(async () => answers.get('cat')!.resolve([note(2, 'cat')]));
    await act(async () => answers.get('ca')!.resolve([note(1, 'car'), note(2, 'cat')]));
    expect(titles()).toEqual(['cat']);
    // A burst of changes made elsewhere reads both lists once more, with the search as typed.
    const before = calls.called('notes_list').length;
    await act(async () => {
      for (let i = 0; i < 3; i++) calls.emit('note-changed', { id: 2 });
    });
    await waitFor(() => expect(calls.called('notes_list').length).toBe(before + 1), { timeout: 2000 });
    expect(calls.called('notes_list').at(-1)?.args).toEqual({ query: 'cat' });
  });

  it('says in place when the list cannot be read, and clears it with the next action', async () => {
    installFakeBridge({
      notes_list: () => Promise.reject('database is locked'),
      notes_trash_list: () => [],
      pick_text_file: () => null,
    });
    render(<NotesView />);
    await waitFor(() => expect(screen.getByTestId('notes-error').textContent).toBe('Could not load the notes: database is locked'));
    expect(screen.getByTestId('notes-list').getAttribute('aria-busy')).toBe('false');
    fireEvent.click(screen.getByTestId('notes-import'));
    await waitFor(() => expect(screen.queryByTestId('notes-error')).toBeNull());
  });
});
