// The assistant's face: an SVG whose eyes and mouth follow its state. Motion (blinking, the
// thinking bob, the reactions) is CSS animation, which the style sheet stills under
// prefers-reduced-motion. In its lively form the eyes follow the pointer.
import { useEffect, useRef, useState } from 'react';
import { eyeOffset, eyesFollow, type FaceState } from './rules';

export type { FaceState };

const reducedMotion = () => typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;

function Mouth({ state }: { state: FaceState }) {
  switch (state) {
    case 'talking':
      return <ellipse cx="20" cy="27" rx="4" ry="3" className="face-mouth talking" />;
    case 'error':
    case 'oops':
      return <path d="M14 29 Q17 26 20 29 Q23 32 26 29" className="face-mouth" />;
    case 'thinking':
      return <path d="M16 27 H24" className="face-mouth" />;
    case 'listening':
      return <circle cx="20" cy="27" r="2.2" className="face-mouth" />;
    case 'sleepy':
      return <path d="M17 27 Q20 28.5 23 27" className="face-mouth" />;
    case 'happy':
    case 'hop':
      return <path d="M13 24 Q20 33 27 24 Z" className="face-mouth filled" />;
    default:
      return <path d="M14 25 Q20 30 26 25" className="face-mouth" />;
  }
}

function Eyes({ state }: { state: FaceState }) {
  if (state === 'sleepy')
    return (
      <g className="face-eyes closed">
        <path d="M11 18 Q14 20 17 18" />
        <path d="M23 18 Q26 20 29 18" />
      </g>
    );
  if (state === 'happy')
    return (
      <g className="face-eyes closed">
        <path d="M11 18 Q14 14 17 18" />
        <path d="M23 18 Q26 14 29 18" />
      </g>
    );
  return (
    <g className="face-eyes">
      <ellipse cx="14" cy="17" rx="2.4" ry="3" />
      <ellipse cx="26" cy="17" rx="2.4" ry="3" />
    </g>
  );
}

export function Face({ state, size = 40, lively = false }: { state: FaceState; size?: number; lively?: boolean }) {
  const ref = useRef<SVGSVGElement>(null);
  const [look, setLook] = useState({ x: 0, y: 0 });
  const follow = lively && eyesFollow(state, reducedMotion());

  useEffect(() => {
    if (!follow) {
      setLook({ x: 0, y: 0 });
      return;
    }
    const onMove = (e: PointerEvent) => {
      const el = ref.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      const o = eyeOffset({ x: e.clientX, y: e.clientY }, { x: r.left + r.width / 2, y: r.top + r.height / 2, width: r.width });
      // In the drawing's own units (40 across), so the offsets hold at any size.
      const unit = r.width ? 40 / r.width : 1;
      setLook({ x: o.x * unit, y: o.y * unit });
    };
    window.addEventListener('pointermove', onMove);
    return () => window.removeEventListener('pointermove', onMove);
  }, [follow]);

  return (
    <svg ref={ref} className={`assistant-face face-${state}`} width={size} height={size} viewBox="0 0 40 40" aria-hidden="true" data-face-state={state}>
      <circle cx="20" cy="20" r="18" className="face-head" />
      <g transform={`translate(${look.x.toFixed(2)} ${look.y.toFixed(2)})`} data-testid={lively ? 'assistant-face-look' : undefined} data-look={`${look.x.toFixed(1)},${look.y.toFixed(1)}`}>
        <Eyes state={state} />
      </g>
      <Mouth state={state} />
      {state === 'sleepy' && (
        <text x="29" y="10" className="face-z">
          z
        </text>
      )}
    </svg>
  );
}
