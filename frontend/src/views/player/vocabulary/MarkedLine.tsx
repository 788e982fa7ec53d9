// A line's text with its stored marks (carded words, highlights) in their colours.
import { useMemo } from 'react';
import { highlightSegments, parseHighlights } from '../../../shared/highlights';

export function MarkedLine({ text, highlights }: { text: string; highlights?: string | null }) {
  const segments = useMemo(() => highlightSegments(text, parseHighlights(highlights ?? null)), [text, highlights]);
  return (
    <>
      {segments.map((s, i) =>
        s.highlight ? (
          <mark key={i} data-mark="" style={{ background: s.highlight.color ?? 'transparent', color: s.highlight.textColor ?? 'inherit', borderRadius: '2px' }}>
            {s.text}
          </mark>
        ) : (
          <span key={i}>{s.text}</span>
        ),
      )}
    </>
  );
}
