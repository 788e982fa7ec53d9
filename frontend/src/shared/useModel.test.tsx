import { act, render } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { useModel, type Model } from './useModel';

type Event = { type: 'add'; n: number } | { type: 'same' };
const reduce = (s: { total: number }, e: Event) => (e.type === 'add' ? { total: s.total + e.n } : s);

// A view that keeps the model of its first render, as a key listener or a loader made once does.
function Counter({ log, kept }: { log: number[]; kept: { model?: Model<{ total: number }, Event> } }) {
  const model = useModel(reduce, () => ({ total: 0 }));
  const [first] = useState(model);
  kept.model = first;
  log.push(model.state.total);
  return <span data-testid="total">{model.state.total}</span>;
}

describe('a view’s model', () => {
  it('answers each event’s record at once, and the first render’s handle reads the latest', () => {
    const log: number[] = [];
    const kept: { model?: Model<{ total: number }, Event> } = {};
    const { getByTestId } = render(<Counter log={log} kept={kept} />);
    const m = kept.model!;
    let answers: number[] = [];
    act(() => {
      answers = [m.dispatch({ type: 'add', n: 2 }).total, m.dispatch({ type: 'add', n: 3 }).total, m.latest().total];
    });
    expect(answers).toEqual([2, 5, 5]);
    expect(getByTestId('total').textContent).toBe('5');
    expect(log).toEqual([0, 5]);
  });

  it('gives the same handle on every render', () => {
    const handles: unknown[] = [];
    function Kept() {
      const model = useModel(reduce, () => ({ total: 0 }));
      handles.push(model.handle);
      return <button onClick={() => model.handle.dispatch({ type: 'add', n: 1 })}>{model.state.total}</button>;
    }
    const { getByRole } = render(<Kept />);
    act(() => getByRole('button').click());
    expect(getByRole('button').textContent).toBe('1');
    expect(handles).toHaveLength(2);
    expect(handles[1]).toBe(handles[0]);
  });

  it('draws nothing again for an event that leaves the record as it is', () => {
    const log: number[] = [];
    const kept: { model?: Model<{ total: number }, Event> } = {};
    render(<Counter log={log} kept={kept} />);
    const before = kept.model!.latest();
    act(() => void kept.model!.dispatch({ type: 'same' }));
    expect(kept.model!.latest()).toBe(before);
    expect(log).toEqual([0]);
  });
});
