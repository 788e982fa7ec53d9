// The cue detail view's practice history and highlights against the page's store and a fake
// bridge.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { appStore, useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { installFakeBridge } from '../../../test/fakes';
import { CueDetail } from './CueDetail';

const initial = appStore.getState();
const line: Cue = { id: 7, video_id: 1, start_time: 1, end_time: 3, text: 'the cat and the cat sat' } as Cue;

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
  appStore.setState(initial, true);
  localStorage.clear();
});

const take = (id: number, extra: Record<string, unknown> = {}) => ({ id, subtitle_id: 7, created_at: 1_700_000_000_000 + id, ...extra });

function show(handlers: Parameters<typeof installFakeBridge>[0], cue: Cue = line) {
  const calls = installFakeBridge({
    pronunciation_list_attempts: () => [],
    dictation_list_attempts: () => [],
    update_subtitle_highlights: () => null,
    ...handlers,
  });
  appStore.setState({ videoId: 1 });
  appStore.getState().setSubtitles([cue]);
  const Shown = () => {
    const cue = useApp((s) => s.subtitles.find((c) => c.id === 7))!;
    return <CueDetail cue={cue} onClose={() => undefined} />;
  };
  render(<Shown />);
  return calls;
}

describe('the speaker of a line', () => {
  const ann = { id: 'e_18f61a', speaker_id: 's1', video_id: 1, name: 'Ann', role: '', hue: 0, image: null, description: '', tags: '[]' };
  const saved = (calls: ReturnType<typeof show>) => calls.called('update_subtitle').map((c) => c.args.speaker);

  it('shows the name of the linked speaker and keeps the link when the line is saved as it was', async () => {
    appStore.setState({ entities: [ann] });
    const calls = show({ update_subtitle: () => null }, { ...line, speaker: 'e_18f61a', entity_id: 'e_18f61a' });
    expect((screen.getByTestId('cd-speaker') as HTMLInputElement).value).toBe('Ann');
    fireEvent.click(screen.getByTestId('cd-save'));
    await waitFor(() => expect(saved(calls)).toEqual(['e_18f61a']));
    // A name typed over it is saved as the learner wrote it.
    fireEvent.change(screen.getByTestId('cd-speaker'), { target: { value: ' Bo ' } });
    fireEvent.click(screen.getByTestId('cd-save'));
    await waitFor(() => expect(saved(calls)).toEqual(['e_18f61a', 'Bo']));
  });

  it('shows a neutral text, not the id, for a speaker the media no longer has', async () => {
    const calls = show({ update_subtitle: () => null }, { ...line, speaker: 'e_gone', entity_id: 'e_gone' });
    const field = screen.getByTestId('cd-speaker') as HTMLInputElement;
    expect([field.value, field.placeholder]).toEqual(['', 'Speaker not found']);
    fireEvent.click(screen.getByTestId('cd-save'));
    await waitFor(() => expect(saved(calls)).toEqual(['e_gone']));
    // Emptied on purpose, the line has no speaker.
    fireEvent.change(field, { target: { value: 'x' } });
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.click(screen.getByTestId('cd-save'));
    await waitFor(() => expect(saved(calls)).toEqual(['e_gone', null]));
  });
});

describe('the practice history of a line', () => {
  it('says there is nothing yet when the line has no take and no attempt', async () => {
    show({});
    await screen.findByText(
      'No takes yet. Turn on Scoring mode in the player overlay and record your shadowing — scores will appear here.',
    );
    await screen.findByText('No dictation attempts yet.');
    expect(screen.getByTestId('cd-shadow-none').textContent).toBe('No take of this line yet.');
    expect(screen.queryByTestId('cd-shadow-play')).toBeNull();
  });

  it('lists the last ten takes and attempts, plays the latest take and compares it with the line', async () => {
    const calls = show({
      pronunciation_list_attempts: (a) =>
        Array.from({ length: Number(a.limit) }, (_, i) =>
          take(20 - i, i === 0 ? { audio_path: '/data/recordings/b.wav', composite_score: 71.6 } : { accuracy_score: 80, fluency_score: 60.4 }),
        ),
      dictation_list_attempts: () => [{ id: 3, created_at: 1_700_000_000_000, typed_text: 'the cat', accuracy_score: 33.3 }],
      subtitle_shadow_compare: () => ({ pitch: { similarity: 64.2 }, timing: 80 }),
    });
    await waitFor(() => expect(screen.getAllByTestId('cd-take')).toHaveLength(10));
    expect(calls.called('pronunciation_list_attempts').map((c) => c.args.limit).sort()).toEqual([1, 10]);
    expect(calls.called('dictation_list_attempts').map((c) => c.args)).toEqual([{ subtitleId: 7, limit: 10 }]);
    const scores = screen.getAllByTestId('cd-take-score').map((e) => e.textContent);
    expect(scores[0]).toBe('Score 72');
    expect(scores[1]).toBe('Acc 80 · Flu 60 · Comp –');
    expect((await screen.findByTestId('cd-dictation-accuracy')).textContent).toBe('33%');
    expect(screen.getByTestId('cd-dictation-typed').textContent).toBe('the cat');

    const audio = (await screen.findByTestId('cd-shadow-audio')) as HTMLAudioElement;
    expect(decodeURIComponent(audio.src)).toContain('/data/recordings/b.wav');
    fireEvent.click(screen.getByTestId('cd-shadow-compare'));
    await waitFor(() => expect(screen.getByTestId('cd-shadow-result').textContent).toBe('Pitch 64%Timing 80%'));
    expect(calls.called('subtitle_shadow_compare').map((c) => c.args)).toEqual([{ subtitleId: 7, audioPath: '/data/recordings/b.wav' }]);
  });

  it('reads the lists again when a new take or attempt is stored', async () => {
    let n = 0;
    const calls = show({ pronunciation_list_attempts: () => (n++ < 2 ? [] : [take(1, { composite_score: 50 })]) });
    await screen.findByTestId('cd-takes-empty');
    act(() => appStore.getState().bumpPronunciationAttemptsVersion());
    await waitFor(() => expect(screen.getAllByTestId('cd-take')).toHaveLength(1));
    act(() => appStore.getState().bumpDictationAttemptsVersion());
    await waitFor(() => expect(calls.called('dictation_list_attempts')).toHaveLength(2));
  });
});

describe('the highlights of a selection', () => {
  // Selects characters [start, end) of the shown line as a learner's drag would.
  const select = (start: number, end: number) => {
    const el = screen.getByTestId('cd-line');
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const at = (offset: number): [Node, number] => {
      let left = offset;
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const len = n.textContent!.length;
        if (left <= len) return [n, left];
        left -= len;
      }
      throw new Error(`no offset ${offset}`);
    };
    const r = document.createRange();
    r.setStart(...at(start));
    walker.currentNode = el;
    r.setEnd(...at(end));
    act(() => {
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(r);
      document.dispatchEvent(new Event('selectionchange'));
    });
  };
  const stored = (calls: ReturnType<typeof installFakeBridge>) =>
    calls.called('update_subtitle_highlights').map((c) => JSON.parse(String(c.args.highlights)));

  it('waits for a selection, then stores a palette, a custom and a text colour and clears them', async () => {
    const calls = show({});
    expect((screen.getByTestId('cd-hl-fde047') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId('cd-hl-selection').textContent).toBe('Select words in the line to colour them.');

    // The second "cat", with the space a double click brings along.
    select(15, 19);
    expect(screen.getByTestId('cd-hl-selection').textContent).toBe('“cat”');
    fireEvent.click(screen.getByTestId('cd-hl-fde047'));
    await waitFor(() => expect(stored(calls)).toHaveLength(1));
    expect(stored(calls)[0]).toEqual([{ exact: 'cat', prefix: 'the cat and the ', suffix: ' sat', color: '#fde047' }]);
    await waitFor(() => expect(screen.getByTestId('cd-line').querySelectorAll('mark')).toHaveLength(1));

    fireEvent.input(screen.getByTestId('cd-tc-custom'), { target: { value: '#123ABC' } });
    await waitFor(() => expect(stored(calls)).toHaveLength(2));
    expect(stored(calls)[1]).toEqual([{ exact: 'cat', prefix: 'the cat and the ', suffix: ' sat', color: '#fde047', textColor: '#123abc' }]);
    // The custom colour is offered again as a recent one.
    expect(JSON.parse(localStorage.getItem('sub-textcolor-recent')!)).toEqual(['#123abc']);
    expect(screen.getByTestId('cd-tc-123abc')).toBeTruthy();

    fireEvent.click(screen.getByTestId('cd-hl-clear'));
    await waitFor(() => expect(stored(calls)).toHaveLength(3));
    expect(stored(calls)[2]).toEqual([{ exact: 'cat', prefix: 'the cat and the ', suffix: ' sat', textColor: '#123abc' }]);
    fireEvent.click(screen.getByTestId('cd-tc-clear'));
    await waitFor(() => expect(stored(calls)).toHaveLength(4));
    expect(stored(calls)[3]).toEqual([]);
    await waitFor(() => expect(appStore.getState().subtitles[0].highlights).toBe('[]'));
  });

  it('keeps the line as it was when the highlights cannot be stored', async () => {
    show({
      update_subtitle_highlights: () => {
        throw 'database is locked';
      },
    });
    select(0, 3);
    fireEvent.click(screen.getByTestId('cd-hl-86efac'));
    await new Promise((r) => setTimeout(r, 20));
    expect(appStore.getState().subtitles[0].highlights ?? null).toBeNull();
    expect(screen.getByTestId('cd-line').querySelectorAll('mark')).toHaveLength(0);
  });
});
