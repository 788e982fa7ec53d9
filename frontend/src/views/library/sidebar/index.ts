// The library's sidebar: folders and labels as filters, and their changes.
export * from './LibrarySidebar';
export * from './useSidebarChanges';
