// The library's table: the table itself, its selection and the bar over a selection.
export * from './LibraryTable';
export * from './SelectionBar';
export * from './useSelection';
