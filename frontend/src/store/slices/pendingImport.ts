// A subtitle text staged for import from the maker's service.
import type { PendingImport } from '../types';
import type { SliceCreator } from './context';

export interface PendingImportSlice {
  pendingImport: PendingImport | null;
  setPendingImport(p: PendingImport): void;
  clearPendingImport(): void;
}

export const createPendingImportSlice: SliceCreator<PendingImportSlice> = ({ set }) => ({
  pendingImport: null,
  setPendingImport: (pendingImport) => set({ pendingImport }),
  clearPendingImport: () => set({ pendingImport: null }),
});
