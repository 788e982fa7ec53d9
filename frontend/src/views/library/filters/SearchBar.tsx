// The search box above the table: Escape clears it, the down arrow moves on into the table.
import { useT } from '../../../i18n/useT';
import type { Filters } from './useFilters';

export function SearchBar({ filters, onDown }: { filters: Filters; onDown: () => void }) {
  const tr = useT();
  const { query, setQuery, searchBox } = filters;
  return (
    <input
      ref={searchBox}
      type="search"
      className="lib-search"
      placeholder={tr('lib_search_placeholder')}
      aria-label={tr('lib_search_placeholder')}
      value={query}
      onChange={(e) => setQuery(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && query) {
          e.stopPropagation();
          setQuery('');
        } else if (e.key === 'ArrowDown') {
          e.preventDefault();
          onDown();
        }
      }}
      data-testid="library-search"
    />
  );
}
