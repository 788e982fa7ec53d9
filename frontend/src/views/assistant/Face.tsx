// The assistant's face: an SVG whose eyes and mouth follow its state. Motion (blinking, the
// thinking bob) is CSS animation, which the style sheet stills under prefers-reduced-motion.

export type FaceState = 'idle' | 'thinking' | 'talking' | 'error';

export function Face({ state, size = 40 }: { state: FaceState; size?: number }) {
  const mouth =
    state === 'talking' ? <ellipse cx="20" cy="27" rx="4" ry="3" className="face-mouth talking" /> :
    state === 'error' ? <path d="M14 29 Q20 24 26 29" className="face-mouth" /> :
    state === 'thinking' ? <path d="M16 27 H24" className="face-mouth" /> :
    <path d="M14 25 Q20 30 26 25" className="face-mouth" />;
  return (
    <svg className={`assistant-face face-${state}`} width={size} height={size} viewBox="0 0 40 40" aria-hidden="true" data-face-state={state}>
      <circle cx="20" cy="20" r="18" className="face-head" />
      <g className="face-eyes">
        <ellipse cx="14" cy="17" rx="2.4" ry="3" />
        <ellipse cx="26" cy="17" rx="2.4" ry="3" />
      </g>
      {mouth}
    </svg>
  );
}
