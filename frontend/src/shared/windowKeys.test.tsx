// The page's keys go one way: through `useWindowKeys`, one listener for a view's life that calls
// the latest render's handler. No page file but this hook and those of keyboard/ attaches a key
// listener of its own.
import { act, fireEvent, render } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { useWindowKeys, type WindowKeyOptions } from './useWindowKeys';

const sources = import.meta.glob(['../**/*.ts', '../**/*.tsx', '!../**/*.test.*', '!../test/**'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

// addEventListener('keydown' / "keydown" / `keydown`, with any spacing.
const keyListener = /addEventListener\s*\(\s*['"`]key(?:down|up)['"`]/;

describe('key listeners', () => {
  it('are attached nowhere but in this hook and keyboard/', () => {
    expect(Object.keys(sources).length).toBeGreaterThan(100);
    const outside = Object.entries(sources)
      // This folder's own files come as ./name, the others as ../folder/name.
      .filter(([file, text]) => file !== './useWindowKeys.ts' && !file.startsWith('../keyboard/') && keyListener.test(text))
      .map(([file]) => file);
    expect(outside).toEqual([]);
  });

  it.each([
    ["window.addEventListener('keydown', onKey, true);", true],
    ['document.addEventListener( "keydown", onKey)', true],
    ['el.addEventListener(`keyup`, up)', true],
    ["window.addEventListener('pointerdown', onPointer, true);", false],
    ['useWindowKeys({ keydown: onKey })', false],
  ])('the check finds %j: %s', (text, found) => expect(keyListener.test(text)).toBe(found));
});

// A view whose key handler depends on its state, as the study session's and the panel's do.
function Counter({ options, log }: { options?: WindowKeyOptions; log: string[] }) {
  const [n, setN] = useState(0);
  useWindowKeys({ keydown: (e) => log.push(`${e.key}@${n}`) }, options);
  return (
    <button type="button" data-testid="more" onClick={() => setN((x) => x + 1)}>
      {n}
    </button>
  );
}

describe('useWindowKeys', () => {
  it('handles the first key after a change of state with that state, on one listener', () => {
    const log: string[] = [];
    const { getByTestId } = render(<Counter log={log} />);
    fireEvent.keyDown(window, { key: 'a' });
    fireEvent.click(getByTestId('more'));
    fireEvent.click(getByTestId('more'));
    fireEvent.keyDown(window, { key: 'b' });
    expect(log).toEqual(['a@0', 'b@2']);
  });

  it('takes a key before the page in the capture phase, and lets go of it when the view goes', () => {
    const log: string[] = [];
    const { unmount } = render(
      <>
        <Counter log={log} />
        <Counter log={log} options={{ capture: true }} />
      </>,
    );
    const stop = (e: KeyboardEvent) => log.push(`page ${e.key}`);
    document.body.addEventListener('keydown', stop);
    act(() => void document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', bubbles: true })));
    document.body.removeEventListener('keydown', stop);
    expect(log).toEqual(['x@0', 'page x', 'x@0']);
    unmount();
    fireEvent.keyDown(window, { key: 'y' });
    expect(log).toHaveLength(3);
  });

  it('listens on the document, which sees a bubbling key before the window', () => {
    const log: string[] = [];
    render(
      <>
        <Counter log={log} />
        <Counter log={log} options={{ on: 'document' }} />
      </>,
    );
    fireEvent.keyDown(document.body, { key: 'z' });
    expect(log).toEqual(['z@0', 'z@0']);
    const order: string[] = [];
    const probe = (where: string) => () => order.push(where);
    const onWindow = probe('window');
    const onDocument = probe('document');
    window.addEventListener('keydown', onWindow);
    document.addEventListener('keydown', onDocument);
    fireEvent.keyDown(document.body, { key: 'z' });
    window.removeEventListener('keydown', onWindow);
    document.removeEventListener('keydown', onDocument);
    expect(order).toEqual(['document', 'window']);
  });
});
