import { Fragment } from 'react';
import { entryTokens, type ShortcutEntry } from './reference';

// The keys of an entry as key caps: alternatives separated by "/".
export function KeyCaps({ entry }: { entry: ShortcutEntry }) {
  const prefix = entry.prefix ?? [];
  return (
    <span className="key-caps" aria-label={entryTokens(entry).join(' ')}>
      {prefix.map((k, i) => (
        <kbd key={`p${i}`} className="cap">
          {k}
        </kbd>
      ))}
      {entry.keys.map((k, i) => (
        <Fragment key={i}>
          {entry.alt && i > 0 && <span className="cap-sep">/</span>}
          <kbd className="cap">{k}</kbd>
        </Fragment>
      ))}
    </span>
  );
}
