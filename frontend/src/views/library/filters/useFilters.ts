// What the table shows: the folder or label chosen in the sidebar, the search text (a title
// filter at once, the library search after a pause) and the column sort.
import { useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../../../api';
import { isTyping } from '../../../keyboard/combo';
import { createDebouncedSearch, type SearchHit } from '../../../keyboard/palette';
import type { Notify } from '../LibraryToast';
import {
  DEFAULT_SORT,
  filterItems,
  librarySearchHits,
  nextSort,
  sortItems,
  type FolderFilter,
  type LibraryItem,
  type SortKey,
  type SortState,
} from '../rules';
import { useWindowKeys } from '../../../shared/useWindowKeys';

export const SEARCH_DELAY_MS = 200;
export const SEARCH_LIMIT = 48;

interface Needs {
  items: LibraryItem[];
  indexed: ReadonlySet<number>;
  live: React.RefObject<boolean>;
  showToast: Notify['showToast'];
}

export function useFilters({ items, indexed, live, showToast }: Needs) {
  const [folder, setFolder] = useState<FolderFilter>('all');
  const [labelId, setLabelId] = useState<number | null>(null);
  const [query, setQueryText] = useState('');
  const [hits, setHits] = useState<SearchHit[] | null>(null);
  const [sort, setSort] = useState<SortState>(DEFAULT_SORT);
  const searchBox = useRef<HTMLInputElement>(null);

  const search = useMemo(
    () =>
      createDebouncedSearch<SearchHit[]>({
        run: (q) => api.search.searchGlobal({ query: q, limit: SEARCH_LIMIT }),
        onAnswer: (_q, answer) => live.current && setHits(answer == null ? null : librarySearchHits(Array.isArray(answer) ? answer : [])),
        onError: (_q, e) => {
          if (!live.current) return;
          setHits(null);
          showToast('error', String(e));
        },
        delayMs: SEARCH_DELAY_MS,
      }),
    [live, showToast],
  );
  useEffect(() => () => search.cancel(), [search]);

  const setQuery = (text: string) => {
    setQueryText(text);
    search.change(text);
  };

  // "/" (outside text fields) and Ctrl/⌘+F focus the search box.
  useWindowKeys({
    keydown: (e) => {
      if (document.querySelector('.modal')) return;
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        searchBox.current?.focus();
      } else if (e.key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey && !isTyping(e.target)) {
        e.preventDefault();
        searchBox.current?.focus();
      }
    },
  });

  const rows = useMemo(() => sortItems(filterItems(items, { folder, labelId, text: query }), sort, indexed), [items, folder, labelId, query, sort, indexed]);

  return {
    folder,
    setFolder,
    labelId,
    setLabelId,
    query,
    setQuery,
    hits,
    sort,
    onSort: (key: SortKey) => setSort((s) => nextSort(s, key)),
    rows,
    searchBox,
  };
}

export type Filters = ReturnType<typeof useFilters>;
