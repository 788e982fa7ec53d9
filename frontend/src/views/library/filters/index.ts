// The library's filters: their state, the search box and the search's answers.
export * from './SearchBar';
export * from './SearchHits';
export * from './useFilters';
