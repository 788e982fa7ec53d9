// The one Node.js module the tests read the back end's sources with (the page itself never
// runs under Node.js, so its type check carries no Node.js types).
declare module 'node:fs' {
  export function readFileSync(path: string, encoding: 'utf8'): string;
  export function existsSync(path: string): boolean;
}
