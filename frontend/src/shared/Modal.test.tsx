// The dialog's Tab: from a part the focus rests on without Tab stopping there (a group that took
// it after a step), Tab goes on to the control after it, and wraps only when none follows.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Modal } from './Modal';

afterEach(cleanup);

function dialog() {
  render(
    <Modal label="Dialog" onClose={() => undefined}>
      <button type="button">first</button>
      <div role="group" aria-label="middle" tabIndex={-1} data-testid="middle">
        <button type="button">inside</button>
      </div>
      <button type="button">last</button>
      <div role="group" aria-label="end" tabIndex={-1} data-testid="end" />
    </Modal>,
  );
}

describe('Tab in a dialog', () => {
  it.each([
    ['a group before controls: the browser moves on to the next', 'middle', false, false, 'middle'],
    ['a group before controls, backwards: on to the one before', 'middle', true, false, 'middle'],
    ['a group after the last control: wraps to the first', 'end', false, true, 'first'],
  ])('%s', (_what, from, shiftKey, wrapped, focused) => {
    dialog();
    screen.getByTestId(from).focus();
    const e = fireEvent.keyDown(document, { key: 'Tab', shiftKey });
    expect(!e).toBe(wrapped);
    const active = document.activeElement as HTMLElement;
    expect(active.dataset.testid ?? active.textContent).toBe(focused);
  });
});
