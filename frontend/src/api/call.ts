// A command answers one JSON value or rejects with its error text.
export type { Invoke } from '../bridge/invoke';
