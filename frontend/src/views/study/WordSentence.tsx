// A card's sentence whose words open the word menu ("Add as a card", "Hear it", "Copy") on a
// click or right-click; a selection over several words makes a phrase. The hint shows for the
// first few openings.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { invoke } from '../../bridge/invoke';
import { getAccessToken } from '../../auth';
import { notify } from '../../store';
import { browserStorage } from '../../store/storage';
import { loadStudySettings } from '../../store/studySettings';
import { useT } from '../../i18n/useT';
import './cardMessages';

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

function readUses(): number {
  const n = Number(browserStorage().getItem(WORD_MENU_USES_KEY));
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

interface Menu {
  phrase: string;
  x: number;
  y: number;
}

// Keys pressed inside the sentence or its menu are theirs, not the study screen's.
const keepKeys = (e: ReactKeyboardEvent) => e.stopPropagation();

export function WordSentence({ text, cardId, testId }: { text: string; cardId: string; testId?: string }) {
  const tr = useT();
  const pieces = useMemo(() => splitWords(text), [text]);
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
    if (!menu) return;
    const away = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) close();
    };
    document.addEventListener('mousedown', away);
    box.current?.querySelector<HTMLElement>('button')?.focus();
    return () => document.removeEventListener('mousedown', away);
  }, [menu]);

  const open = (phrase: string, el: HTMLElement) => {
    opener.current = el;
    const r = el.getBoundingClientRect();
    setMenu({ phrase, x: r.left, y: r.bottom + 4 });
    const next = uses + 1;
    setUses(next);
    browserStorage().setItem(WORD_MENU_USES_KEY, String(next));
  };
  const phraseOr = (word: string) => selectedPhrase(window.getSelection?.()?.toString() ?? '') ?? word;

  const add = async (phrase: string) => {
    close();
    try {
      await invoke('vocab_add_manual_card', { targetWord: phrase, sentence: text, userNote: null, deckId: null, cardTypeId: null, mediaFile: null, mediaKind: null });
      notify(tr('vc_wm_added'), 'success');
    } catch (e) {
      notify(tr('vc_wm_failed', { error: String(e) }), 'error');
    }
  };
  const hear = async (phrase: string) => {
    close();
    try {
      const cloud = loadStudySettings(browserStorage()).ttsEngine === 'cloud';
      await invoke('vocab_play_selection_tts', { cardId, text: phrase, accessToken: cloud ? await getAccessToken() : null });
    } catch {
      notify(tr('vc_wm_hear_failed'), 'error');
    }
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
              className="vc-word"
              role="button"
              tabIndex={0}
              data-testid={`word-${p.text}`}
              onClick={(e) => open(phraseOr(p.text), e.currentTarget)}
              onContextMenu={(e) => {
                e.preventDefault();
                open(phraseOr(p.text), e.currentTarget);
              }}
              onKeyDown={(e) => {
                if (e.key !== 'Enter' && e.key !== ' ' && e.key !== 'ContextMenu') return;
                e.preventDefault();
                e.stopPropagation();
                open(p.text, e.currentTarget);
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
          <button type="button" role="menuitem" data-testid="word-menu-hear" onClick={() => void hear(menu.phrase)}>
            {tr('vc_wm_hear')}
          </button>
          <button type="button" role="menuitem" data-testid="word-menu-copy" onClick={() => void copy(menu.phrase)}>
            {tr('vc_wm_copy')}
          </button>
        </div>
      )}
    </>
  );
}
