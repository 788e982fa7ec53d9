import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../test/fakes';
import { comboFromEvent, displayText, displayTokens, focusedControlKeeps, pressesFocusedControl } from './combo';
import { createShortcutRegistry, OVERRIDES_KEY } from './registry';

const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
  key,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
});

describe('matching key presses against the registry', () => {
  const cases: [string, Record<string, string>, ReturnType<typeof press>, string | null][] = [
    ['R toggles repeat by default', {}, press('r'), 'player.repeat'],
    ['Shift+R still toggles repeat (letters are lenient about Shift)', {}, press('R', { shift: true }), 'player.repeat'],
    ['Shift+B does not blur (strict about Shift)', {}, press('B', { shift: true }), null],
    ['B blurs', {}, press('b'), 'player.blur'],
    ['with repeat on shift+r, R does nothing', { 'player.repeat': 'shift+r' }, press('r'), null],
    ['with repeat on shift+r, Shift+R repeats', { 'player.repeat': 'shift+r' }, press('R', { shift: true }), 'player.repeat'],
    ['Ctrl+→ is the next cue, not the seek', {}, press('ArrowRight', { ctrl: true }), 'player.next-cue'],
    ['⌘+→ counts as mod too', {}, press('ArrowRight', { meta: true }), 'player.next-cue'],
    ['→ alone seeks', {}, press('ArrowRight'), 'player.seek-forward'],
    ['Shift+→ matches nothing (not a letter)', {}, press('ArrowRight', { shift: true }), null],
    ['Alt+R matches nothing', {}, press('r', { alt: true }), null],
    ['space plays', {}, press(' '), 'player.play-pause'],
    ['the second default of a two-key action', {}, press('v'), 'player.subtitle-visibility'],
    ['an overridden action loses its defaults', { 'player.subtitle-visibility': 'x' }, press('s'), null],
    // Both match Shift+L; the combination with more modifiers wins over registry order.
    ['more modifiers win', { 'player.repeat': 'l' }, press('L', { shift: true }), 'player.loop-clear'],
    ['equal weight: registry order wins', { 'player.mute': 'r' }, press('r'), 'player.repeat'],
  ];
  it.each(cases)('%s', (_name, overrides, e, want) => {
    const reg = createShortcutRegistry(memoryStorage({ [OVERRIDES_KEY]: JSON.stringify(overrides) }));
    expect(reg.matchShortcut(e)).toBe(want);
  });
});

describe('overrides', () => {
  it('drops unknown ids, empty and non-text values, and reads an unreadable record as none', () => {
    const stored = { 'player.repeat': 'SHIFT+R', 'player.nope': 'x', 'player.mute': '', 'player.blur': 3 };
    const reg = createShortcutRegistry(memoryStorage({ [OVERRIDES_KEY]: JSON.stringify(stored) }));
    expect(reg.combosOf('player.repeat')).toEqual(['shift+r']);
    expect(reg.combosOf('player.mute')).toEqual(['m']);
    expect(reg.combosOf('player.blur')).toEqual(['b']);
    for (const raw of ['{oops', '[1,2]', '"text"']) {
      expect(createShortcutRegistry(memoryStorage({ [OVERRIDES_KEY]: raw })).hasOverrides()).toBe(false);
    }
  });

  it('stores lower case, notifies subscribers, removes the key when the last override goes', () => {
    const storage = memoryStorage();
    const reg = createShortcutRegistry(storage);
    let heard = 0;
    reg.subscribe(() => heard++);
    reg.setOverride('player.repeat', 'Shift+R');
    reg.setOverride('player.not-an-action', 'q');
    expect(JSON.parse(storage.getItem(OVERRIDES_KEY)!)).toEqual({ 'player.repeat': 'shift+r' });
    expect(reg.overrideOf('player.repeat')).toBe('shift+r');
    reg.clearOverride('player.repeat');
    expect(storage.getItem(OVERRIDES_KEY)).toBeNull();
    expect(reg.combosOf('player.repeat')).toEqual(['r']);
    expect(heard).toBe(2);
  });

  it('finds the other action already using a combination, without regard to case', () => {
    const reg = createShortcutRegistry(memoryStorage());
    expect(reg.conflictOf('space', 'player.repeat')).toBe('player.play-pause');
    expect(reg.conflictOf('SHIFT+L', 'player.repeat')).toBe('player.loop-clear');
    expect(reg.conflictOf('shift+r', 'player.repeat')).toBeNull();
    // An action does not conflict with itself.
    expect(reg.conflictOf('r', 'player.repeat')).toBeNull();
  });
});

describe('combinations from key presses and as shown', () => {
  it.each([
    [press('Shift', { shift: true }), null],
    [press('Control', { ctrl: true }), null],
    [press(' '), 'space'],
    [press('R', { shift: true }), 'shift+r'],
    [press('ArrowRight', { meta: true }), 'mod+arrowright'],
    [press('z', { ctrl: true, shift: true, alt: true }), 'mod+shift+alt+z'],
  ])('%j makes %s', (e, want) => {
    expect(comboFromEvent(e)).toBe(want);
  });

  it.each([
    ['mod+k', false, ['Ctrl', 'K'], 'Ctrl+K'],
    ['mod+k', true, ['⌘', 'K'], '⌘K'],
    ['shift+r', false, ['⇧', 'R'], '⇧R'],
    ['mod+shift+z', false, ['Ctrl', '⇧', 'Z'], 'Ctrl+⇧Z'],
    ['alt+arrowleft', false, ['Alt', '←'], 'Alt+←'],
    ['space', false, ['Space'], 'Space'],
    ['escape', false, ['Esc'], 'Esc'],
    ['enter', true, ['↵'], '↵'],
    ['[', false, ['['], '['],
  ])('%s (mac %s) shows %j as %s', (combo, mac, tokens, text) => {
    expect(displayTokens(combo, mac)).toEqual(tokens);
    expect(displayText(tokens)).toBe(text);
  });

  it('gives button titles the first current combination', () => {
    const reg = createShortcutRegistry(memoryStorage(), () => false);
    expect(reg.titleSuffix('player.next-cue')).toBe(' (Ctrl+→)');
    expect(reg.titleSuffix('player.subtitle-visibility')).toBe(' (S)');
  });
});

describe('keys a focused control keeps for itself', () => {
  const el = (html: string) => {
    const box = document.createElement('div');
    box.innerHTML = html;
    // The target is the element marked data-t, else the first one.
    return (box.querySelector('[data-t]') ?? box.firstElementChild) as HTMLElement;
  };
  // Per case: whether the key presses the focused control, and whether the control keeps it (the
  // player's keys act only where that is false).
  it.each([
    ['Space on a button', ' ', '<button>b</button>', {}, true, true],
    ['Enter on a button', 'Enter', '<button>b</button>', {}, true, true],
    ['Space on a check box', ' ', '<input type="checkbox">', {}, true, true],
    ['Space on a tab', ' ', '<div role="tab"></div>', {}, true, true],
    ['Space on the page', ' ', '<div></div>', {}, false, false],
    ['Space on the video', ' ', '<video></video>', {}, false, false],
    ['a letter on a button', 'k', '<button>b</button>', {}, false, false],
    ['Ctrl+Enter on a button', 'Enter', '<button>b</button>', { ctrlKey: true }, false, false],
    ['Right on a slider', 'ArrowRight', '<input type="range">', {}, false, true],
    ['Up on a slider', 'ArrowUp', '<input type="range">', {}, false, true],
    ['Up on a number field', 'ArrowUp', '<input type="number">', {}, false, true],
    ['Left in a text field', 'ArrowLeft', '<input>', {}, false, true],
    ['a letter in a search field', 'k', '<input type="search">', {}, false, true],
    ['Down on a list', 'ArrowDown', '<select><option>a</option></select>', {}, false, true],
    ['Space in a text area', ' ', '<textarea></textarea>', {}, false, true],
    ['Right in an editable element', 'ArrowRight', '<div contenteditable="true"></div>', {}, false, true],
    ['Right inside an editable element', 'ArrowRight', '<div contenteditable="true"><b data-t>x</b></div>', {}, false, true],
    ['Right on a check box', 'ArrowRight', '<input type="checkbox">', {}, false, false],
    ['Right on a button', 'ArrowRight', '<button>b</button>', {}, false, false],
    ['Right on the page', 'ArrowRight', '<div></div>', {}, false, false],
  ])('%s: presses it %s, kept %s', (_, key, html, mods, presses, kept) => {
    const e = { key, ...mods, target: el(html) };
    expect(pressesFocusedControl(e)).toBe(presses);
    expect(focusedControlKeeps(e)).toBe(kept);
  });
});
