// The waveform panel's measured width.
import { useEffect, useState, type RefObject } from 'react';

// The width of the panel in pixels, at least 200, measured again when the window is resized.
export function usePanelWidth(box: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(800);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setWidth(Math.max(200, Math.floor(el.clientWidth || 800)));
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [box]);
  return width;
}
