import { afterEach, describe, expect, it } from 'vitest';
import { firstControl, returnFocus } from './focus';

afterEach(() => document.body.replaceChildren());

const fixture = (html: string) => {
  const root = document.createElement('div');
  root.innerHTML = html;
  document.body.appendChild(root);
  return root;
};

describe('the first control of what opened', () => {
  it.each([
    ['a text area before a button', '<textarea id="want"></textarea><button>b</button>'],
    ['past a disabled control', '<input disabled><select id="want"></select>'],
    ['past one out of the tab order', '<button tabindex="-1">x</button><button id="want">y</button>'],
    ['past a hidden input and a hidden part', '<input type="hidden"><div hidden><button>x</button></div><a href="#" id="want">l</a>'],
    ['past plain text', '<p>text</p><span tabindex="0" id="want">s</span>'],
  ])('%s', (_name, html) => expect(firstControl(fixture(html))?.id).toBe('want'));

  it('is none for a part without controls', () => expect(firstControl(fixture('<p>only text</p>'))).toBeNull());
});

describe('the focus back to the opener', () => {
  it.each([
    ['the focused part went away', (root: HTMLElement) => root.querySelector('#gone')!.remove(), true, 'opener'],
    ['nothing held the focus', () => (document.activeElement as HTMLElement | null)?.blur(), true, 'opener'],
    ['the learner moved it elsewhere', (root: HTMLElement) => (root.querySelector('#other') as HTMLElement).focus(), false, 'other'],
    ['the opener went away too', (root: HTMLElement) => root.querySelectorAll('#opener, #gone').forEach((e) => e.remove()), false, null],
  ])('when %s', (_name, change, moved, at) => {
    const root = fixture('<button id="opener">o</button><div id="gone"><button id="inside">i</button></div><input id="other">');
    (root.querySelector('#inside') as HTMLElement).focus();
    change(root);
    expect(returnFocus(root.querySelector('#opener'))).toBe(moved);
    expect(document.activeElement === document.body ? null : document.activeElement?.id).toBe(at);
  });
});
