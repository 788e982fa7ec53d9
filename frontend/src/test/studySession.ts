// The study session's tests open the study view, start a session from its start button, and end
// it between tests so that no session carries into the next.
import { createElement } from 'react';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../store';
import { VocabularyStudyView } from '../views/study/VocabularyStudyView';

export const flush = () => act(async () => {});

export async function startSession() {
  render(createElement(VocabularyStudyView));
  await flush();
  fireEvent.click(screen.getByTestId('study-start'));
  await flush();
}

export function endSession() {
  cleanup();
  appStore.getState().endStudySession();
  delete window.__VELLUMORA__;
}
