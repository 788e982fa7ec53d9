// Some web view builds lack the `EmptyRanges` type that media code checks against; an empty
// stand-in keeps such checks from throwing.
export function installEmptyRanges(w: Window): void {
  const g = w as unknown as Record<string, unknown>;
  if (g.EmptyRanges !== undefined) return;
  class EmptyRanges {
    get length() {
      return 0;
    }
    start(): number {
      throw new DOMException('The index is not in the allowed range.', 'IndexSizeError');
    }
    end(): number {
      throw new DOMException('The index is not in the allowed range.', 'IndexSizeError');
    }
  }
  g.EmptyRanges = EmptyRanges;
}
