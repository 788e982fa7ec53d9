// The parts the word-finding dialog draws: the confirmation before a run, and the suggestions in
// their groups with a box to pick each and a button to add it.
import { useT } from '../../../i18n/useT';
import { useApp } from '../../../store';
import { languageName } from '../../../i18n/format';
import type { Cue } from '../../../store/types';
import type { ExtractActions } from './extractActions';
import type { Cand, ExtractEvent, ExtractState, linesOf } from './extractModel';

const LEVELS = ['A1', 'A2', 'B1', 'B2', 'C1', 'C2'];

type Dispatch = (e: ExtractEvent) => unknown;

interface ConfirmProps {
  state: Pick<ExtractState, 'studyLang' | 'level' | 'hasPrevious'>;
  lines: ReturnType<typeof linesOf>;
  cues: readonly Cue[];
  dispatch: Dispatch;
  actions: ExtractActions;
}

export function ExtractConfirm({ state, lines, cues, dispatch, actions }: ConfirmProps) {
  const tt = useT();
  const uiLang = useApp((s) => s.uiLang);
  const { studyLang, level } = state;
  return (
    <div data-testid="ex-confirm">
      <p>
        {tt('ex_count_lines', { n: lines.fresh.length }, lines.fresh.length)} · {tt('ex_count_requests', { n: lines.freshRequests }, lines.freshRequests)}
      </p>
      <label>
        {tt('ex_level', { lang: studyLang ? languageName(uiLang, studyLang) : '' })}{' '}
        <select data-testid="ex-level" value={level} onChange={(e) => void actions.chooseLevel(e.target.value)}>
          <option value="">{tt('voc_level_not_set')}</option>
          {LEVELS.map((l) => (
            <option key={l} value={l}>
              {l}
            </option>
          ))}
        </select>
      </label>
      <div style={{ display: 'flex', gap: '0.3em', marginTop: '0.4em' }}>
        <button type="button" data-testid="ex-new" disabled={!studyLang || lines.fresh.length === 0} onClick={() => void actions.start(false, cues)}>
          {tt('ex_analyze_new')}
        </button>
        <button type="button" data-testid="ex-all" disabled={!studyLang || lines.live.length === 0} onClick={() => void actions.start(true, cues)}>
          {tt('ex_analyze_all')}
        </button>
        {state.hasPrevious && (
          <button type="button" data-testid="ex-previous" onClick={() => dispatch({ type: 'showPrevious' })}>
            {tt('ex_show_previous')}
          </button>
        )}
      </div>
    </div>
  );
}

interface ListProps {
  groups: { key: string; list: Cand[] }[];
  picked: ReadonlySet<string>;
  dispatch: Dispatch;
  actions: ExtractActions;
}

export function CandidateList({ groups, picked, dispatch, actions }: ListProps) {
  const tt = useT();
  const added = useApp((s) => s.vocabExtractAdded);
  return (
    <div data-testid="ex-results" style={{ maxHeight: '50vh', overflowY: 'auto' }}>
      {groups.map((g) => (
        <section key={g.key}>
          <h4>{tt(g.key)}</h4>
          <ul style={{ listStyle: 'none', padding: 0 }}>
            {g.list.map((c) => (
              <li key={c.key} data-testid={`ex-cand-${c.key}`} style={{ display: 'flex', gap: '0.4em', alignItems: 'baseline', flexWrap: 'wrap' }}>
                <input type="checkbox" disabled={added[c.key] != null} checked={picked.has(c.key)} onChange={(e) => dispatch({ type: 'togglePick', key: c.key, on: e.target.checked })} />
                <strong>{c.citation || c.key}</strong>
                {c.meaning && <span>{c.meaning}</span>}
                {c.deck?.kind === 'inDeck' && <span className="muted">{tt('ex_in_deck')}</span>}
                {c.deck?.kind === 'maybe' && <span className="muted">{tt('ex_maybe_deck')}</span>}
                {c.unsure && <span className="muted">{tt('ex_unsure', { note: c.explanation ?? '' })}</span>}
                {c.occurrences?.[0] && <span className="muted">“{String((c.occurrences[0] as { cueText?: string }).cueText ?? '')}”</span>}
                <button type="button" style={{ marginLeft: 'auto' }} disabled={added[c.key] != null} onClick={() => void actions.addOne(c)}>
                  {added[c.key] != null ? tt('ex_added') : tt('ex_add')}
                </button>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
