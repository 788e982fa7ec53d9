// The line with its highlights, and the colours the learner puts on words of it: select words in
// the line, then pick a highlight or text colour (a palette colour, a recent or a custom one) or
// clear either. Each change is stored at once; a change that cannot be stored is dropped.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { useT } from '../../../i18n/useT';
import { appStore } from '../../../store';
import type { Cue } from '../../../store/types';
import { HIGHLIGHT_COLOURS, TEXT_COLOURS, recentColours, useColour, type ColourKind } from '../../../shared/colours';
import { parseHighlights } from '../../../shared/highlights';
import { MarkedLine } from '../vocabulary';
import { paintRange, paintableRange, type Paint } from './rules';
import { api } from '../../../api';
import './messages';
import { browserStorage } from '../../../store/storage';

type Range = { start: number; end: number };

// The offset in `el`'s text of a point of the page's selection.
function offsetIn(el: HTMLElement, node: Node, offset: number): number {
  const before = document.createRange();
  before.selectNodeContents(el);
  before.setEnd(node, offset);
  return before.toString().length;
}

// The page range over characters [start, end) of `el`'s text.
function rangeOver(el: HTMLElement, start: number, end: number): globalThis.Range | null {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const r = document.createRange();
  let pos = 0;
  let started = false;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const len = n.textContent?.length ?? 0;
    if (!started && start <= pos + len) {
      r.setStart(n, start - pos);
      started = true;
    }
    if (started && end <= pos + len) {
      r.setEnd(n, end - pos);
      return r;
    }
    pos += len;
  }
  return null;
}

// The characters of the line that the page's selection covers: set when the learner selects in
// the line, cleared by a click in it; a selection elsewhere (a colour picker taking the focus)
// leaves the last one.
function useLineSelection(line: RefObject<HTMLElement | null>, text: string): Range | null {
  const [range, setRange] = useState<Range | null>(null);
  useEffect(() => {
    setRange(null);
    const onChange = () => {
      const el = line.current;
      const sel = document.getSelection();
      if (!el || !sel || sel.rangeCount === 0) return;
      const r = sel.getRangeAt(0);
      const startIn = el.contains(r.startContainer);
      const endIn = el.contains(r.endContainer);
      if (!startIn && !endIn) return;
      const start = startIn ? offsetIn(el, r.startContainer, r.startOffset) : 0;
      const end = endIn ? offsetIn(el, r.endContainer, r.endOffset) : text.length;
      setRange(paintableRange(text, start, end));
    };
    document.addEventListener('selectionchange', onChange);
    return () => document.removeEventListener('selectionchange', onChange);
  }, [text]);
  return range;
}

// Paints run one after the other, each on the list the one before stored: the commands run on a
// pool, and two in flight (a colour picker sends one per move) could be stored out of order.
let queue: Promise<void> = Promise.resolve();

function paintLine(cue: Cue, range: Range, p: Paint): Promise<void> {
  const run = async () => {
    const stored = appStore.getState().subtitles.find((c) => c.id === cue.id)?.highlights ?? cue.highlights ?? null;
    const next = paintRange(cue.text, parseHighlights(stored), range.start, range.end, p);
    const json = JSON.stringify(next);
    await api.subtitles.updateSubtitleHighlights({ subtitleId: cue.id, highlights: json }).then(
      () => appStore.getState().updateSubtitleHighlights(cue.id, json),
      (e) => console.warn('update_subtitle_highlights failed:', e),
    );
  };
  queue = queue.then(run, run);
  return queue;
}

function ColourRow({
  kind,
  label,
  clearLabel,
  disabled,
  onColour,
  onClear,
}: {
  kind: ColourKind;
  label: string;
  clearLabel: string;
  disabled: boolean;
  onColour(colour: string): void;
  onClear(): void;
}) {
  const tt = useT();
  const palette: readonly string[] = kind === 'highlight' ? HIGHLIGHT_COLOURS : TEXT_COLOURS;
  const [recent, setRecent] = useState(() => recentColours(browserStorage(), kind));
  const prefix = kind === 'highlight' ? 'cd-hl' : 'cd-tc';
  const swatch = (c: string) => (
    <button
      key={c}
      type="button"
      data-testid={`${prefix}-${c.slice(1)}`}
      title={c}
      aria-label={`${label} ${c}`}
      disabled={disabled}
      onClick={() => onColour(c)}
      style={{
        width: '1.6em',
        height: '1.6em',
        padding: 0,
        borderRadius: '50%',
        background: kind === 'highlight' ? c : 'transparent',
        color: kind === 'highlight' ? undefined : c,
        fontWeight: 700,
      }}
    >
      {kind === 'highlight' ? '' : 'A'}
    </button>
  );
  return (
    <div role="group" aria-label={label} data-testid={`${prefix}-row`} style={{ display: 'flex', gap: '0.3em', alignItems: 'center', flexWrap: 'wrap' }}>
      <span>{label}</span>
      {palette.map(swatch)}
      {recent.filter((c) => !palette.includes(c)).map(swatch)}
      <label style={{ display: 'inline-flex', alignItems: 'center', gap: '0.2em' }}>
        {tt('cd_hl_custom')}
        <input
          type="color"
          data-testid={`${prefix}-custom`}
          disabled={disabled}
          onChange={(e) => {
            const c = e.target.value.toLowerCase();
            setRecent(useColour(browserStorage(), kind, c));
            onColour(c);
          }}
        />
      </label>
      <button type="button" data-testid={`${prefix}-clear`} disabled={disabled} onClick={onClear}>
        {clearLabel}
      </button>
    </div>
  );
}

export function HighlightTools({ cue }: { cue: Cue }) {
  const tt = useT();
  const line = useRef<HTMLParagraphElement | null>(null);
  const range = useLineSelection(line, cue.text);
  // Redrawing the line's marks replaces the text the selection lay in: the painted words are
  // selected again, so the learner can give them a text colour next.
  const painted = useRef<Range | null>(null);
  useLayoutEffect(() => {
    const el = line.current;
    const sel = document.getSelection();
    const again = painted.current && el ? rangeOver(el, painted.current.start, painted.current.end) : null;
    if (!sel || !again) return;
    sel.removeAllRanges();
    sel.addRange(again);
  }, [cue.highlights]);
  useEffect(() => {
    painted.current = null;
  }, [cue.id, cue.text]);

  const paint = (p: Paint) => {
    if (!range) return;
    painted.current = range;
    void paintLine(cue, range, p);
  };

  return (
    <div data-testid="cd-highlights" style={{ display: 'flex', flexDirection: 'column', gap: '0.3em' }}>
      <p ref={line} data-testid="cd-line" style={{ margin: 0, userSelect: 'text', fontSize: '1.1em' }}>
        <MarkedLine text={cue.text} highlights={cue.highlights} />
      </p>
      <p className="muted" data-testid="cd-hl-selection" style={{ margin: 0, fontSize: '0.85em' }}>
        {range ? `“${cue.text.slice(range.start, range.end)}”` : tt('cd_hl_hint')}
      </p>
      <ColourRow
        kind="highlight"
        label={tt('cd_hl_highlight')}
        clearLabel={tt('cd_hl_clear')}
        disabled={!range}
        onColour={(c) => paint({ color: c })}
        onClear={() => paint({ color: null })}
      />
      <ColourRow
        kind="textColor"
        label={tt('cd_hl_text')}
        clearLabel={tt('cd_hl_text_clear')}
        disabled={!range}
        onColour={(c) => paint({ textColor: c })}
        onClear={() => paint({ textColor: null })}
      />
    </div>
  );
}
