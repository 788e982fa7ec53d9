// Key combinations as text ("mod+shift+z", "space", "arrowright") and as shown to the learner.

export interface Combo {
  key: string; // the space bar as ' '
  mod: boolean; // Ctrl, or ⌘ on a Mac
  shift: boolean;
  alt: boolean;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export const isMacPlatform = (): boolean => typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);

// Lower-case tokens joined by "+": modifiers first, then the key. A key that is itself "+"
// ("mod++") is read as such.
export function parseCombo(text: string): Combo {
  const lower = text.toLowerCase();
  let parts = lower.split('+');
  if (lower.endsWith('++')) parts = [...lower.slice(0, -2).split('+').filter(Boolean), '+'];
  else if (lower === '+') parts = ['+'];
  const c: Combo = { key: '', mod: false, shift: false, alt: false };
  for (const p of parts) {
    if (p === 'mod') c.mod = true;
    else if (p === 'shift') c.shift = true;
    else if (p === 'alt') c.alt = true;
    else c.key = p === 'space' ? ' ' : p;
  }
  return c;
}

const MODIFIER_KEYS = new Set(['Shift', 'Meta', 'Control', 'Alt']);

// The combination a key press makes, or null for a modifier pressed alone.
export function comboFromEvent(e: KeyPress): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const parts: string[] = [];
  if (e.ctrlKey || e.metaKey) parts.push('mod');
  if (e.shiftKey) parts.push('shift');
  if (e.altKey) parts.push('alt');
  parts.push(e.key === ' ' ? 'space' : e.key.toLowerCase());
  return parts.join('+');
}

const KEY_NAMES: Record<string, string> = {
  ' ': 'Space',
  arrowup: '↑',
  arrowdown: '↓',
  arrowleft: '←',
  arrowright: '→',
  escape: 'Esc',
  enter: '↵',
};

export function keyToken(key: string): string {
  const named = KEY_NAMES[key.toLowerCase()];
  if (named) return named;
  if (key.length === 1) return key.toUpperCase();
  return key;
}

export function displayTokens(combo: string, mac = isMacPlatform()): string[] {
  const c = parseCombo(combo);
  const out: string[] = [];
  if (c.mod) out.push(mac ? '⌘' : 'Ctrl');
  if (c.shift) out.push('⇧');
  if (c.alt) out.push(mac ? '⌥' : 'Alt');
  out.push(keyToken(c.key));
  return out;
}

// "+" follows only a token of two or more letters or digits: Ctrl+K, but ⌘K and ⇧R.
export function displayText(tokens: string[]): string {
  let out = '';
  tokens.forEach((tok, i) => {
    out += tok;
    if (i < tokens.length - 1 && /^[\p{L}\p{N}]{2,}$/u.test(tok)) out += '+';
  });
  return out;
}

// A character with distinct upper and lower case.
export const isLetter = (key: string): boolean => key.length === 1 && key.toLowerCase() !== key.toUpperCase();

// Whether focus is in a form control that takes keys for itself: a text or number field, a
// slider (its arrows, Home, End and Page keys move it), a list, a text area or an editable
// element.
export function isTyping(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== 'function') return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = (el as HTMLInputElement).type;
    return !['button', 'checkbox', 'radio', 'submit', 'reset', 'color', 'file'].includes(type);
  }
  return !!el.closest('[contenteditable=""], [contenteditable="true"]');
}

// Whether the key is the focused control's own: Space or Enter (without modifiers) on a button,
// link, check box, radio, menu item or tab presses that control rather than a shortcut.
export function pressesFocusedControl(e: { key: string; ctrlKey?: boolean; metaKey?: boolean; altKey?: boolean; target: EventTarget | null }): boolean {
  if ((e.key !== ' ' && e.key !== 'Enter') || e.ctrlKey || e.metaKey || e.altKey) return false;
  const el = e.target as HTMLElement | null;
  if (!el || typeof el.matches !== 'function') return false;
  return el.matches(
    'button, a[href], summary, input[type="button"], input[type="submit"], input[type="reset"], input[type="checkbox"], input[type="radio"], [role="button"], [role="tab"], [role="menuitem"], [role="checkbox"], [role="switch"]',
  );
}

// Whether a page-wide shortcut must leave the key alone: the focused control keeps it (above).
// The player's and the waveform's keys act only when this is false.
export function focusedControlKeeps(e: { key: string; ctrlKey?: boolean; metaKey?: boolean; altKey?: boolean; target: EventTarget | null }): boolean {
  return isTyping(e.target) || pressesFocusedControl(e);
}
