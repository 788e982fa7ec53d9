// Sharing from the dialog the way a learner does: a study note that cannot be read stops the
// share with its error instead of publishing the item without its note.
import { afterEach, beforeEach, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../../../store';
import { installFakeBridge } from '../../../test/fakes';
import { ShareDialog } from './ShareDialog';

beforeEach(() => appStore.setState({ videoId: 7, authStatus: 'authenticated', authUser: { id: 'u1', email: 'a@b.c' } as never }));
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

it.each([
  ['cannot be converted', { get_study_note: () => '<p>Hi</p>' }, 'study_note_html_to_markdown: not available in this build'],
  [
    'cannot be read',
    {
      get_study_note: () => {
        throw 'database is locked';
      },
    },
    'database is locked',
  ],
])('a note that %s shows the failed read and shares nothing', async (_name, handlers, error) => {
  const calls = installFakeBridge({ resolve_study_lang: () => 'en', ...handlers });
  render(<ShareDialog cues={[]} onClose={() => undefined} />);
  fireEvent.click(screen.getByTestId('share-attest'));
  fireEvent.click(screen.getByTestId('share-go'));
  await act(async () => {});
  expect(screen.getByTestId('share-error').textContent).toBe(`The study note could not be read, so nothing was shared: ${error}`);
  expect(calls.called('resolve_study_lang')).toHaveLength(0);
  expect((screen.getByTestId('share-go') as HTMLButtonElement).disabled).toBe(false);
});
