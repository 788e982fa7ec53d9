// The card browser against a fake shell bridge: bulk changes on the selection as it is when the
// learner acts, a change that fails, and a list answered after the browser was closed.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../../../store';
import { NO_FILTERS } from '../../../store/slices/study';
import { deferred, installFakeBridge } from '../../../test/fakes';
import { BrowseTab } from './BrowseTab';

type Handler = (args: Record<string, unknown>) => unknown;
const words = [{ cardId: 'w1', targetWord: 'running', sentence: 'She was running.', tags: [] }];
const lines = [{ cardId: 's1', text: 'A whole line.', tags: [] }];
const settle = () => act(async () => {});

function mount(over: Record<string, Handler> = {}) {
  const calls = installFakeBridge({
    vocab_list_all_cards: () => words,
    sentence_srs_list: () => lines,
    vocab_merge_groups: () => [],
    vocab_deck_list: () => [],
    card_type_list: () => [],
    vocab_set_cards_tag: () => null,
    sentence_set_cards_tag: () => 1,
    ...over,
  });
  return { calls, ...render(<BrowseTab />) };
}

const tick = (name: string) => act(async () => void fireEvent.click(screen.getByTestId(`browse-row-${name}`).querySelector('input')!));

beforeEach(() => {
  window.localStorage.clear();
  appStore.setState({ browseQuery: '', browseFilters: NO_FILTERS, browsePage: 0, browseSelected: [], analysisReviewCardId: null });
});
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

describe('the card browser', () => {
  it('tags the chosen cards through the command of each kind, with the tag as last typed', async () => {
    const { calls } = mount();
    await settle();
    await tick('running');
    await tick('A whole line.');
    fireEvent.change(screen.getByTestId('browse-bulk-tag'), { target: { value: 'verb' } });
    fireEvent.change(screen.getByTestId('browse-bulk-tag'), { target: { value: ' verbs ' } });
    await act(async () => void fireEvent.click(screen.getByTestId('browse-bulk-tag-add')));
    await settle();
    expect(calls.filter((c) => c.cmd.endsWith('_set_cards_tag')).map((c) => [c.cmd, c.args])).toEqual([
      ['vocab_set_cards_tag', { cardIds: ['w1'], tag: 'verbs', add: true }],
      ['sentence_set_cards_tag', { cardIds: ['s1'], tag: 'verbs', add: true }],
    ]);
    // Listed again after the change.
    expect(calls.filter((c) => c.cmd === 'vocab_list_all_cards')).toHaveLength(2);
  });

  it('Clear all empties the filters and keeps the focus on them', async () => {
    mount();
    await settle();
    await act(async () => appStore.getState().setBrowseFilter('tag', 'verbs'));
    const clear = screen.getByTestId('browse-clear-filters');
    clear.focus();
    await act(async () => void fireEvent.click(clear));
    expect(appStore.getState().browseFilters).toEqual(NO_FILTERS);
    expect(screen.queryByTestId('browse-clear-filters')).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId('browse-filters'));
  });

  it('shows a change that fails in place and is ready for the next', async () => {
    mount({
      vocab_set_cards_suspended: () => {
        throw 'database is locked';
      },
    });
    await settle();
    await act(async () => void fireEvent.click(screen.getByTestId('browse-suspend-running')));
    await settle();
    expect(screen.getByTestId('browse-error').textContent).toBe('database is locked');
    expect((screen.getByTestId('browse-suspend-running') as HTMLButtonElement).disabled).toBe(false);
  });

  it('drops the cards that are gone from the selection, unless the answer comes after the browser closed', async () => {
    appStore.getState().setBrowseSelected(['w1', 'gone']);
    mount();
    await settle();
    expect(appStore.getState().browseSelected).toEqual(['w1']);
    cleanup();

    appStore.getState().setBrowseSelected(['w1', 'gone']);
    const list = deferred<unknown>();
    const { unmount } = mount({ vocab_list_all_cards: () => list.promise });
    unmount();
    await act(async () => list.resolve(words));
    expect(appStore.getState().browseSelected).toEqual(['w1', 'gone']);
  });
});
