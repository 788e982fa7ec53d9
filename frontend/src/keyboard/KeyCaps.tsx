import { Fragment } from 'react';
import { useT } from '../i18n/useT';
import { entryTokens, type ShortcutEntry } from './reference';
import './messages';

// Keys keep the names printed on them; the mouse's gestures are words of the interface language.
const GESTURES: Record<string, string> = { Drag: 'sc_gesture_drag', Click: 'sc_gesture_click', 'Double-click': 'sc_gesture_double_click' };

// The keys of an entry as key caps: alternatives separated by "/".
export function KeyCaps({ entry }: { entry: ShortcutEntry }) {
  const tr = useT();
  const cap = (k: string) => (GESTURES[k] ? tr(GESTURES[k]) : k);
  const prefix = entry.prefix ?? [];
  return (
    <span className="key-caps" aria-label={entryTokens(entry).map(cap).join(' ')}>
      {prefix.map((k, i) => (
        <kbd key={`p${i}`} className="cap">
          {cap(k)}
        </kbd>
      ))}
      {entry.keys.map((k, i) => (
        <Fragment key={i}>
          {entry.alt && i > 0 && <span className="cap-sep">/</span>}
          <kbd className="cap">{cap(k)}</kbd>
        </Fragment>
      ))}
    </span>
  );
}
