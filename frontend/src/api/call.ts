// What a client sends its commands through: the bridge's `invoke` in the page, a fake in tests.
// A command answers one JSON value or rejects with its error text.
export type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;
