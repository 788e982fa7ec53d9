// Any JSON value: the type of a field that is free-form JSON by design (a service's detail carried
// unread, a parsed reply kept whole), so that a reader has to look before it uses it.
export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };
