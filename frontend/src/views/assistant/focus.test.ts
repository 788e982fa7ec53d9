import { afterEach, describe, expect, it } from 'vitest';
import { returnFocus } from './focus';

afterEach(() => document.body.replaceChildren());

const fixture = (html: string) => {
  const root = document.createElement('div');
  root.innerHTML = html;
  document.body.appendChild(root);
  return root;
};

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
