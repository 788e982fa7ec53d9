// What a client sends its commands through, typed beside the bridge's `invoke` that it is in the
// page (a fake in tests). A command answers one JSON value or rejects with its error text.
export type { Invoke } from '../bridge/invoke';
