import { afterEach, describe, expect, it } from 'vitest';
import { continueControl, firstControl, focusIsFree, returnTarget } from './focus';

// The page for one case; elements are named by data-testid.
function page(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.body;
}
const id = (el: Element | null) => el?.getAttribute('data-testid') ?? null;
const byId = (name: string) => document.querySelector(`[data-testid="${name}"]`);

afterEach(() => {
  document.body.innerHTML = '';
});

describe('where the focus goes', () => {
  it.each([
    ['the first control of what opened', '<div data-testid="root"><p>text</p><button data-testid="back">Back</button><input data-testid="t"></div>', 'back'],
    ['the control marked to start with', '<div data-testid="root"><button data-testid="back">Back</button><textarea data-testid="t" data-autofocus></textarea></div>', 't'],
    ['past a disabled control', '<div data-testid="root"><button data-testid="b" disabled>b</button><select data-testid="s"></select></div>', 's'],
    ['past a hidden one', '<div data-testid="root"><div hidden><button data-testid="b">b</button></div><a data-testid="a" href="#x">a</a></div>', 'a'],
    ['nowhere when nothing takes it', '<div data-testid="root"><p>text</p><button disabled>b</button></div>', null],
    ['past a hidden input and one out of the tab order', '<div data-testid="root"><input type="hidden"><button tabindex="-1">x</button><textarea data-testid="t"></textarea></div>', 't'],
    ['an element put in the tab order', '<div data-testid="root"><p>text</p><span tabindex="0" data-testid="s">s</span></div>', 's'],
  ])('on opening: %s', (_, html, want) => {
    page(html);
    expect(id(firstControl(byId('root')))).toBe(want);
  });

  it.each([
    ['the control marked to continue with', '<div data-testid="root"><button data-testid="play">Play</button><button data-testid="retry" data-continue>Record</button></div>', 'retry'],
    ['the first control when none is marked', '<div data-testid="root"><button data-testid="play">Play</button><button data-testid="retry">Record</button></div>', 'play'],
    ['the first control while the marked one is disabled', '<div data-testid="root"><button data-testid="play">Play</button><button data-testid="retry" data-continue disabled>Record</button></div>', 'play'],
  ])('after a result: %s', (_, html, want) => {
    page(html);
    expect(id(continueControl(byId('root')))).toBe(want);
  });

  const frame =
    '<nav><button data-testid="nav-library">Library</button><button data-testid="nav-player" aria-current="page">Player</button></nav>' +
    '<main><button data-testid="opener">Details</button><button data-testid="play" data-main-control>Play</button></main>';
  it.each<[string, string, () => Element | string | null, string | null]>([
    ['back on the control that opened it', frame, () => byId('opener'), 'opener'],
    ['on the one drawn again in its place', frame, () => '[data-testid="opener"]', 'opener'],
    ['on the main control when the opener is gone', frame, () => {
      const gone = byId('opener')!;
      gone.remove();
      return gone;
    }, 'play'],
    ['on the main control when the opener was the page itself', frame, () => document.body, 'play'],
    ['on the main control when the opener is disabled now', frame, () => {
      byId('opener')!.setAttribute('disabled', '');
      return byId('opener');
    }, 'play'],
    ['on the view\u2019s navigation entry when it marks no main control', frame.replace(' data-main-control', ''), () => null, 'nav-player'],
    ['nowhere on a page without either', '<main><p>text</p></main>', () => null, null],
  ])('on closing: %s', (_, html, opener, want) => {
    page(html);
    expect(id(returnTarget(opener()))).toBe(want);
  });

  it('moves a focus only that is lost or still inside what changed', () => {
    page('<div data-testid="root"><button data-testid="in">in</button></div><input data-testid="out">');
    const root = byId('root');
    expect(focusIsFree(root)).toBe(true);
    (byId('in') as HTMLElement).focus();
    expect(focusIsFree(root)).toBe(true);
    (byId('out') as HTMLElement).focus();
    expect(focusIsFree(root)).toBe(false);
  });
});
