// Values of the code (a card's learning state, a tool step's state, the memory step, a built-in
// card type, a speech engine) and the charts' days as each interface language shows them: every
// word drawn is that language's catalogue text for the value's id, never the value itself.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import { appStore } from '../store';
import { installFakeBridge } from '../test/fakes';
import { StatsTab } from '../views/dashboard/StatsTab';
import { FoldedSteps, LiveSteps } from '../views/chat/ToolSteps';
import { NewCardForm } from '../views/study/newCard/NewCardForm';
import { StudySettingsDialog } from '../views/study/dashboard/StudySettings';
import { UI_LANGS, type UiLang } from './languages';
import { t } from './t';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The charts draw at the size their box has; the test's page lays nothing out, so each chart's
// box says it is 600 by 200.
function chartBoxesSized() {
  vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
  const real = Element.prototype.getBoundingClientRect;
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    return this.classList.contains('recharts-responsive-container') ? ({ x: 0, y: 0, top: 0, left: 0, right: 600, bottom: 200, width: 600, height: 200 } as DOMRect) : real.call(this);
  });
}

const options = (testId: string) => [...(screen.getByTestId(testId) as HTMLSelectElement).options].map((o) => [o.value, o.textContent]);

describe.each(UI_LANGS.map((lang) => [lang]))('in %s', (lang: UiLang) => {
  const tr = (key: string, vars?: Record<string, string | number>) => t(lang, key, vars);
  const use = (handlers: Parameters<typeof installFakeBridge>[0]) => {
    installFakeBridge(handlers);
    appStore.setState({ uiLang: lang, streak: null });
  };

  it("the dashboard's recent words by their state, and its days as the language writes them", async () => {
    const today = new Date();
    const day = (back: number) => new Date(today.getTime() - back * 86_400_000).toISOString().slice(0, 10);
    use({
      vocab_get_stats: () => ({
        total: 5,
        dailyReviews: [{ day: day(0), count: 2 }],
        recentCards: [
          { cardId: 'a', targetWord: 'harbour', learningState: 'New', intervalDays: 0 },
          { cardId: 'b', targetWord: 'ferry', learningState: 'Learning', intervalDays: 0 },
          { cardId: 'c', targetWord: 'dawn', learningState: 'Review', intervalDays: 5 },
          { cardId: 'd', targetWord: 'tide', learningState: 'Review', intervalDays: 30 },
          { cardId: 'e', targetWord: 'quay', learningState: 'Relearning', intervalDays: 1 },
        ],
      }),
    });
    chartBoxesSized();
    render(<StatsTab kind="vocab" range={30} />);
    const items = await waitFor(() => {
      const found = within(screen.getByTestId('dashboard-vocab-recent')).getAllByRole('listitem');
      expect(found).toHaveLength(5);
      return found;
    });
    const states = items.map((li) => li.querySelector('[data-state]')!.textContent);
    expect(states).toEqual(['new', 'learning', 'young', 'mature', 'relearning'].map((s) => tr(`dash_state_${s}`)));
    // The daily charts' days: the axis draws some of them, each as a day and month.
    const written = new Set([...Array(30).keys()].map((back) => new Intl.DateTimeFormat(lang === 'zh' ? 'zh-CN' : lang, { month: 'short', day: 'numeric' }).format(new Date(`${day(back)}T00:00`))));
    const ticks = await waitFor(() => {
      const found = [...screen.getByTestId('dashboard-vocab-reviews').querySelectorAll('.recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value')].map((n) => n.textContent ?? '');
      expect(found.length).toBeGreaterThan(0);
      return found;
    });
    for (const tick of ticks) {
      expect(written, tick).toContain(tick);
      expect(tick).not.toMatch(/\d{4}-\d{2}-\d{2}/);
    }
  });

  it("an answer's tool steps and its memory step", () => {
    appStore.setState({ uiLang: lang });
    render(
      <>
        <FoldedSteps log={[{ tool: 'web_search', input: 'tides', ok: true }, { tool: 'bash', input: 'ls', ok: false, output: 'denied' }]} memory={{ kind: 'used', count: 3 }} />
        <FoldedSteps log={[]} memory={{ kind: 'empty' }} />
        <FoldedSteps log={[]} memory={{ kind: 'error' }} />
        <LiveSteps steps={[{ tool: 'web_fetch', input: 'https://example.org', done: false, startedAt: Date.now() } as never]} waiting={false} />
      </>,
    );
    const steps = screen.getAllByTestId('tool-step').map((s) => ({
      state: s.dataset.state,
      name: s.querySelector('.tool-name')!.textContent,
      detail: s.querySelector('.tool-detail')?.textContent,
      shown: s.querySelector('.tool-state')!.textContent,
    }));
    const memory = tr('as_step_memory');
    expect(steps).toEqual([
      { state: 'ok', name: memory, detail: tr('as_memory_used', { n: 3 }), shown: tr('as_step_ok') },
      { state: 'ok', name: 'web_search', detail: 'tides', shown: tr('as_step_ok') },
      { state: 'err', name: 'bash', detail: 'ls', shown: tr('as_step_err') },
      { state: 'ok', name: memory, detail: tr('as_memory_empty'), shown: tr('as_step_ok') },
      { state: 'err', name: memory, detail: tr('as_memory_error'), shown: tr('as_step_err') },
      { state: 'run', name: 'web_fetch', detail: 'https://example.org', shown: tr('as_step_run') },
    ]);
  });

  it('the two built-in card types by their id, another type by its name', async () => {
    use({
      vocab_deck_list: () => [],
      card_type_list: () => [
        { id: 'classic', name: 'Classic', builtin: true },
        { id: 'typein', name: 'Type-in', builtin: true },
        { id: 'cloze', name: 'Lückentext', builtin: false },
      ],
    });
    render(<NewCardForm onClose={() => undefined} />);
    await waitFor(() => expect(options('new-card-type')).toHaveLength(4));
    expect(options('new-card-type').slice(1)).toEqual([
      ['classic', tr('vc_type_classic')],
      ['typein', tr('vc_type_typein')],
      ['cloze', 'Lückentext'],
    ]);
  });

  it('the speech engines by their id', async () => {
    use({
      voice_tts_check: () => ({
        ttsModels: [
          { available: true, hint: '', id: 'kokoro', label: 'Kokoro-82M (ONNX)' },
          { available: false, hint: '', id: 'say', label: 'macOS say (내장)' },
          { available: true, hint: '', id: 'cartesia', label: 'Pro Voice (Cloud)' },
        ],
        voices: [],
        cartesiaVoices: [],
      }),
      get_active_voice: () => 0,
    });
    render(<StudySettingsDialog tr={tr} onClose={() => undefined} />);
    await waitFor(() => expect(options('vss-engine')).toHaveLength(4));
    expect(options('vss-engine')).toEqual([
      ['auto', tr('vss_engine_auto')],
      ['kokoro', tr('vss_engine_kokoro')],
      ['say', tr('vss_engine_say')],
      ['cartesia', tr('vss_engine_cartesia')],
    ]);
  });
});
