// Push-to-talk against a fake shell bridge: the held key records one session however long it
// auto-repeats, letting go stops that same session, and the words heard join what was typed.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { installFakeBridge } from '../../test/fakes';
import { useHoldToTalk, withDictation } from './holdToTalk';

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

function Composer() {
  const [text, setText] = useState('Hi');
  const [error, setError] = useState('');
  const talk = useHoldToTalk((heard) => setText((t) => withDictation(t, heard)), setError);
  return (
    <>
      <textarea data-testid="input" value={text} onChange={(e) => setText(e.target.value)} onKeyDown={(e) => void talk.onKeyDown(e)} onKeyUp={talk.onKeyUp} />
      <button type="button" data-testid="talk" {...talk.button}>
        {talk.recording ? 'Release to transcribe' : 'Hold to talk'}
      </button>
      <p data-testid="error">{error}</p>
    </>
  );
}

// voice_input_start answers once the stop for its session has come, as the back end does.
function dictation(heard: string | Error) {
  const stops = new Map<number, () => void>();
  const bridge = installFakeBridge({
    voice_input_start: (a) =>
      new Promise((resolve, reject) => stops.set(Number(a.sessionId), () => (heard instanceof Error ? reject(heard.message) : resolve(heard)))),
    voice_input_stop: (a) => {
      stops.get(Number(a.sessionId))?.();
      return null;
    },
  });
  return bridge;
}

describe('hold to talk', () => {
  it('records while Ctrl+D is held and puts the words into the message', async () => {
    const bridge = dictation(' hello ');
    render(<Composer />);
    const input = screen.getByTestId('input');
    fireEvent.keyDown(input, { key: 'd', ctrlKey: true });
    fireEvent.keyDown(input, { key: 'd', ctrlKey: true, repeat: true });
    expect(screen.getByTestId('talk').textContent).toBe('Release to transcribe');
    fireEvent.keyUp(input, { key: 'Control' });
    await waitFor(() => expect((input as HTMLTextAreaElement).value).toBe('Hi hello'));
    const [start] = bridge.called('voice_input_start');
    expect(bridge.called('voice_input_start')).toHaveLength(1);
    expect(bridge.called('voice_input_stop').map((c) => c.args)).toEqual([{ sessionId: start.args.sessionId }]);
    expect(Number(start.args.sessionId)).toBeGreaterThan(0);
    expect(screen.getByTestId('talk').textContent).toBe('Hold to talk');
  });

  it('records while the button is held; a second hold is a new session; a failure is shown', async () => {
    const bridge = dictation(new Error('No audio input device'));
    render(<Composer />);
    const talk = screen.getByTestId('talk');
    fireEvent.pointerDown(talk);
    fireEvent.pointerUp(talk);
    await waitFor(() => expect(screen.getByTestId('error').textContent).toBe('No audio input device'));
    fireEvent.pointerDown(talk);
    await act(async () => fireEvent.pointerLeave(talk));
    const ids = bridge.called('voice_input_start').map((c) => c.args.sessionId);
    expect(ids).toHaveLength(2);
    expect(ids[0]).not.toBe(ids[1]);
    expect(bridge.called('voice_input_stop').map((c) => c.args.sessionId)).toEqual(ids);
  });

  it('joins the words heard to the typed text', () => {
    for (const [typed, heard, joined] of [
      ['', 'hello', 'hello'],
      ['Hi', ' hello ', 'Hi hello'],
      ['Hi ', 'hello', 'Hi hello'],
      ['Hi', '  ', 'Hi'],
    ]) {
      expect(withDictation(typed, heard)).toBe(joined);
    }
  });

  it('leaves other Ctrl keys to the composer', () => {
    const bridge = dictation('x');
    render(<Composer />);
    fireEvent.keyDown(screen.getByTestId('input'), { key: 'd', ctrlKey: true, shiftKey: true });
    fireEvent.keyDown(screen.getByTestId('input'), { key: 'e', ctrlKey: true });
    expect(bridge.called('voice_input_start')).toHaveLength(0);
  });
});
