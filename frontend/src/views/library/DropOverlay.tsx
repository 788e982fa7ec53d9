// Over the whole view while files are dragged over the window.
import { useState } from 'react';
import { useShellEvent } from '../../bridge/useShellEvent';
import { useT } from '../../i18n/useT';

export function DropOverlay() {
  const tr = useT();
  const [dragging, setDragging] = useState(false);
  useShellEvent(true, 'drag-enter', () => setDragging(true));
  useShellEvent(true, 'drag-leave', () => setDragging(false));
  useShellEvent(true, 'drag-drop', () => setDragging(false));
  if (!dragging) return null;
  return (
    <div className="drop-overlay" data-testid="drop-overlay">
      <div>
        <strong>{tr('lib_drop_title')}</strong>
        <p>{tr('lib_drop_hint')}</p>
      </div>
    </div>
  );
}
