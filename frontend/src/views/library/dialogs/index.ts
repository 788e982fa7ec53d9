// The library's dialogs: the row menu, the label editor and the prompt, with their state.
export * from './LibraryDialogs';
export * from './PromptDialog';
export * from './RowMenu';
export * from './useDialogs';
