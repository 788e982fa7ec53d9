// A card's sentence whose words open the word menu ("Add as a card", "Hear it", "Copy") on a
// click or right-click; a selection over several words makes a phrase. The hint shows for the
// first few openings. While a phrase is heard, the word being spoken is marked.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { listen } from '../../../bridge/event';
import { getAccessToken } from '../../../auth';
import { notify } from '../../../store';
import { openAssistantPanel } from '../../../store/slices/assistant';
import { browserStorage } from '../../../store/storage';
import { loadStudySettings } from '../../../store/studySettings';
import { useT } from '../../../i18n/useT';
import { api } from '../../../api';
import '../cardMessages';

export const WORD_MENU_USES_KEY = 'vstudy-word-menu-uses';
export const WORD_MENU_HINT_USES = 3;

export interface Piece {
  text: string;
  word: boolean;
}

// Words (letters, digits, inner apostrophes and hyphens) and what lies between them.
export function splitWords(text: string): Piece[] {
  const out: Piece[] = [];
  let at = 0;
  for (const m of text.matchAll(/[\p{L}\p{M}\p{N}]+(?:['’-][\p{L}\p{M}\p{N}]+)*/gu)) {
    const i = m.index ?? 0;
    if (i > at) out.push({ text: text.slice(at, i), word: false });
    out.push({ text: m[0], word: true });
    at = i + m[0].length;
  }
  if (at < text.length) out.push({ text: text.slice(at), word: false });
  return out;
}

// The phrase a selection inside the sentence makes: its text with the white space evened out,
// when it holds at least two words.
export function selectedPhrase(selection: string): string | null {
  const t = selection.replace(/\s+/g, ' ').trim();
  return splitWords(t).filter((p) => p.word).length >= 2 ? t : null;
}

export type Span = [start: number, end: number];

// The sentence lower-cased per character, curly apostrophes made straight and white space runs
// made one space, with where each unit came from in the sentence.
function normalized(text: string): { text: string; from: Span[] } {
  let out = '';
  const from: Span[] = [];
  let at = 0;
  let space = true;
  for (const ch of text) {
    const start = at;
    at += ch.length;
    if (/\s/u.test(ch)) {
      if (!space) {
        out += ' ';
        from.push([start, at]);
      }
      space = true;
      continue;
    }
    space = false;
    const low = (ch === '\u2019' ? "'" : ch).toLowerCase();
    for (let i = 0; i < low.length; i++) from.push([start, at]);
    out += low;
  }
  if (out.endsWith(' ')) {
    out = out.slice(0, -1);
    from.pop();
  }
  return { text: out, from };
}

// Where in the sentence each word of a heard phrase lies. The back end counts the words of the
// phrase split at white space; a phrase found more than once is the occurrence around `anchor`
// (where the menu was opened), else the first. Null when the phrase is not in the sentence.
export function spokenSpans(sentence: string, phrase: string, anchor = 0): Span[] | null {
  const s = normalized(sentence);
  const p = normalized(phrase).text;
  if (!p) return null;
  let found = -1;
  for (let i = s.text.indexOf(p); i >= 0; i = s.text.indexOf(p, i + 1)) {
    if (found < 0) found = i;
    if (s.from[i][0] <= anchor && anchor < s.from[i + p.length - 1][1]) {
      found = i;
      break;
    }
  }
  if (found < 0) return null;
  const spans: Span[] = [];
  let at = found;
  for (const word of p.split(' ')) {
    spans.push([s.from[at][0], s.from[at + word.length - 1][1]]);
    at += word.length + 1;
  }
  return spans;
}

const CLOUD_VOICE_FAILED = 'card-tts-cloud-failed';

// The cloud voice's own failure text (the back end gives it behind its code); null for any other
// failure, which reads as the plain "could not play".
export function hearFailure(error: string): string | null {
  if (!error.startsWith(CLOUD_VOICE_FAILED)) return null;
  return error.slice(CLOUD_VOICE_FAILED.length).replace(/^:\s*/, '') || null;
}

function readUses(): number {
  const n = Number(browserStorage().getItem(WORD_MENU_USES_KEY));
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

interface Menu {
  phrase: string;
  // Where in the sentence the menu was opened.
  anchor: number;
  x: number;
  y: number;
}

// Keys pressed inside the sentence or its menu are theirs, not the study screen's.
const keepKeys = (e: ReactKeyboardEvent) => e.stopPropagation();

export function WordSentence({ text, cardId, testId }: { text: string; cardId: string; testId?: string }) {
  const tr = useT();
  const pieces = useMemo(() => {
    let at = 0;
    return splitWords(text).map((p) => {
      const start = at;
      at += p.text.length;
      return { ...p, start };
    });
  }, [text]);
  // The word of a heard phrase now being spoken; each hearing has its own number so a late answer
  // of an earlier one does not clear it.
  const [spoken, setSpoken] = useState<Span | null>(null);
  const hearing = useRef<{ n: number; spans: Span[] | null } | null>(null);
  const hearings = useRef(0);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [uses, setUses] = useState(readUses);
  const box = useRef<HTMLDivElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  // Closing hands the focus back to the word the menu was opened from.
  const close = () => {
    setMenu(null);
    opener.current?.focus();
  };

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    void listen<{ cardId?: unknown; index?: unknown }>('hear-word', (e) => {
      const h = hearing.current;
      const p = e.payload ?? {};
      if (!h?.spans || p.cardId !== cardId || typeof p.index !== 'number') return;
      setSpoken(h.spans[p.index] ?? null);
    }).then((un) => {
      if (gone) un();
      else unlisten = un;
    });
    return () => {
      gone = true;
      unlisten?.();
      hearing.current = null;
    };
  }, [cardId]);

  useEffect(() => {
    if (!menu) return;
    const away = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', away);
    box.current?.querySelector<HTMLElement>('button')?.focus();
    return () => document.removeEventListener('mousedown', away);
  }, [menu]);

  const open = (phrase: string, anchor: number, el: HTMLElement) => {
    opener.current = el;
    const r = el.getBoundingClientRect();
    setMenu({ phrase, anchor, x: r.left, y: r.bottom + 4 });
    const next = uses + 1;
    setUses(next);
    browserStorage().setItem(WORD_MENU_USES_KEY, String(next));
  };
  const phraseOr = (word: string) => selectedPhrase(window.getSelection?.()?.toString() ?? '') ?? word;

  const add = async (phrase: string) => {
    close();
    try {
      await api.vocabulary.vocabAddManualCard({ targetWord: phrase, sentence: text, userNote: null, deckId: null, cardTypeId: null, mediaFile: null, mediaKind: null });
      notify(tr('vc_wm_added'), 'success');
    } catch (e) {
      notify(tr('vc_wm_failed', { error: String(e) }), 'error');
    }
  };
  const hear = async (phrase: string, anchor: number) => {
    close();
    const n = ++hearings.current;
    hearing.current = { n, spans: spokenSpans(text, phrase, anchor) };
    setSpoken(null);
    try {
      // The cloud voice needs the sign-in token; the local voices take none.
      const cloud = loadStudySettings(browserStorage()).ttsEngine === 'cartesia';
      await api.vocabulary.vocabPlaySelectionTts({ cardId, text: phrase, accessToken: cloud ? await getAccessToken() : null });
    } catch (e) {
      notify(hearFailure(String(e)) ?? tr('vc_wm_hear_failed'), 'error');
    } finally {
      if (hearing.current?.n === n) {
        hearing.current = null;
        setSpoken(null);
      }
    }
  };
  // The question goes into the panel's input for the learner to read and send.
  const askAi = (phrase: string) => {
    close();
    openAssistantPanel({ mode: 'card', draft: tr('vc_wm_ask_draft', { word: phrase, sentence: text }) });
  };
  const copy = async (phrase: string) => {
    close();
    try {
      await navigator.clipboard.writeText(phrase);
      notify(tr('vc_wm_copied'), 'success');
    } catch (e) {
      notify(String(e), 'error');
    }
  };

  return (
    <>
      <p className="vstudy-sentence" data-testid={testId}>
        {pieces.map((p, i) =>
          p.word ? (
            <span
              key={i}
              className={`vc-word${spoken && p.start < spoken[1] && spoken[0] < p.start + p.text.length ? ' spoken' : ''}`}
              data-spoken={spoken && p.start < spoken[1] && spoken[0] < p.start + p.text.length ? 'true' : undefined}
              role="button"
              tabIndex={0}
              data-testid={`word-${p.text}`}
              onClick={(e) => open(phraseOr(p.text), p.start, e.currentTarget)}
              onContextMenu={(e) => {
                e.preventDefault();
                open(phraseOr(p.text), p.start, e.currentTarget);
              }}
              onKeyDown={(e) => {
                if (e.key !== 'Enter' && e.key !== ' ' && e.key !== 'ContextMenu') return;
                e.preventDefault();
                e.stopPropagation();
                open(p.text, p.start, e.currentTarget);
              }}
            >
              {p.text}
            </span>
          ) : (
            <span key={i}>{p.text}</span>
          ),
        )}
      </p>
      {uses < WORD_MENU_HINT_USES && (
        <p className="vstudy-hint" data-testid="word-menu-hint">
          {tr('vc_wm_hint')}
        </p>
      )}
      {menu && (
        <div
          ref={box}
          className="vc-word-menu"
          role="menu"
          aria-label={menu.phrase}
          data-testid="word-menu"
          style={{ left: menu.x, top: menu.y }}
          onKeyDown={(e) => {
            keepKeys(e);
            if (e.key === 'Escape') close();
          }}
        >
          <strong className="vstudy-muted">{menu.phrase}</strong>
          <button type="button" role="menuitem" data-testid="word-menu-add" onClick={() => void add(menu.phrase)}>
            {tr('vc_wm_add')}
          </button>
          <button type="button" role="menuitem" data-testid="word-menu-hear" onClick={() => void hear(menu.phrase, menu.anchor)}>
            {tr('vc_wm_hear')}
          </button>
          <button type="button" role="menuitem" data-testid="word-menu-ask" onClick={() => askAi(menu.phrase)}>
            {tr('vc_wm_ask')}
          </button>
          <button type="button" role="menuitem" data-testid="word-menu-copy" onClick={() => void copy(menu.phrase)}>
            {tr('vc_wm_copy')}
          </button>
        </div>
      )}
    </>
  );
}
