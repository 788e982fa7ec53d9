import { describe, expect, it } from 'vitest';
import type { Cue } from '../../../store/types';
import { cueLine } from '../../../test/records';
import { candidateGroups, extractReducer, initialExtract, linesOf, runRequest, type Cand, type ExtractEvent, type ExtractState } from './extractModel';

const cues: Cue[] = [cueLine(1, 0, 1, 'one'), cueLine(2, 1, 2, '  '), cueLine(3, 2, 3, 'three'), cueLine(4, 3, 4, 'four')];
const start = initialExtract();
const after = (events: ExtractEvent[], from: ExtractState = start) => events.reduce(extractReducer, from);
const known: ExtractEvent[] = [
  { type: 'studyLangFound', lang: 'ko' },
  { type: 'analyzedFound', ids: [1, 3] },
];
const progress = { batch: 1, total: 2, from: 1, to: 20 };

describe('the word-finding dialog’s state', () => {
  it.each<[string, ExtractEvent[], Partial<ExtractState>]>([
    // What the dialog finds when it opens
    ['the study language, the level and the lines analysed before', [...known, { type: 'levelFound', level: 'A2' }], { studyLang: 'ko', level: 'A2', analyzed: new Set([1, 3]) }],
    ['the results of a run before can be shown', [{ type: 'previousFound' }, { type: 'showPrevious' }], { hasPrevious: true, showResults: true }],
    // The level
    ['a level chosen shows at once', [{ type: 'levelFound', level: 'A2' }, { type: 'chooseLevel', level: 'B1' }], { level: 'B1' }],
    ['one the profile could not keep goes back', [{ type: 'levelFound', level: 'A2' }, { type: 'chooseLevel', level: 'B1' }, { type: 'levelRefused', level: 'A2' }], { level: 'A2' }],
    // A run
    ['a run refused says why', [{ type: 'runRefused', error: 'Nothing to analyse.' }], { error: 'Nothing to analyse.', showResults: false }],
    [
      'a run shows its results, with the last summary and failure gone',
      [{ type: 'runFailed', error: 'x' }, { type: 'runEnded', summary: 'old' }, { type: 'runStarted' }],
      { error: null, summary: null, showResults: true },
    ],
    ['each batch shows which lines it reads', [{ type: 'runStarted' }, { type: 'batchStarted', progress }], { progress }],
    ['a run that ends says what it found', [{ type: 'runStarted' }, { type: 'batchStarted', progress }, { type: 'runEnded', summary: 'Found 3.' }], { progress: null, summary: 'Found 3.' }],
    ['a run that fails says why', [{ type: 'runStarted' }, { type: 'batchStarted', progress }, { type: 'runFailed', error: 'no model' }], { progress: null, error: 'no model', summary: null }],
    // Picking and adding
    ['a box ticked picks, unticked lets go', [{ type: 'togglePick', key: 'a', on: true }, { type: 'togglePick', key: 'b', on: true }, { type: 'togglePick', key: 'a', on: false }], { picked: new Set(['b']) }],
    ['adding the picks lets them go and offers examples for the new cards', [{ type: 'togglePick', key: 'a', on: true }, { type: 'cardsAdded', ids: ['card-a'] }], { picked: new Set(), newCards: ['card-a'] }],
    ['the examples once started are no longer offered', [{ type: 'cardsAdded', ids: ['card-a'] }, { type: 'examplesStarted' }], { newCards: [] }],
  ])('%s', (_what, events, want) => expect(after(events)).toMatchObject(want));

  it.each<[string, ExtractEvent[], ExtractEvent]>([
    ['a box ticked again', [{ type: 'togglePick', key: 'a', on: true }], { type: 'togglePick', key: 'a', on: true }],
    ['a box not ticked let go', [], { type: 'togglePick', key: 'a', on: false }],
    ['the level already shown', [{ type: 'levelFound', level: 'A2' }], { type: 'levelFound', level: 'A2' }],
    ['showing the results shown', [{ type: 'showPrevious' }], { type: 'showPrevious' }],
    ['examples declined with no new cards', [], { type: 'examplesStarted' }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(extractReducer(s, event)).toBe(s);
  });

  it('counts the lines with text not analysed before, and the requests they take', () => {
    const { live, fresh, freshRequests } = linesOf(cues, new Set([1]));
    expect([live.map((c) => c.id), fresh.map((c) => c.id), freshRequests]).toEqual([[1, 3, 4], [3, 4], 1]);
  });

  it.each<[string, ExtractEvent[], { videoId?: number | null; running?: boolean; all: boolean }, ReturnType<typeof runRequest>]>([
    ['nothing before the study language is known', [], { all: true }, null],
    ['nothing with no item', known, { videoId: null, all: true }, null],
    ['a refusal while a run is under way', known, { running: true, all: true }, { refused: 'ex_busy' }],
    ['the new lines, skipping those analysed', known, { all: false }, { lines: 1, skip: new Set([1, 3]) }],
    ['all lines, skipping none', known, { all: true }, { lines: 3, skip: new Set() }],
    ['a refusal when every line was analysed', [...known, { type: 'analyzedFound', ids: [1, 3, 4] }], { all: false }, { refused: 'ex_nothing' }],
  ])('a run asked for gives %s', (_what, events, ask, want) =>
    expect(runRequest(after(events), { videoId: 7, running: false, cues, ...ask })).toEqual(want),
  );

  it('groups the expressions before the words', () => {
    const c = (key: string, expressionType: string | null) => ({ key, expressionType }) as Cand;
    expect(candidateGroups([c('w1', null), c('e1', 'idiom'), c('w2', null)]).map((g) => [g.key, g.list.map((x) => x.key)])).toEqual([
      ['ex_expressions', ['e1']],
      ['ex_words', ['w1', 'w2']],
    ]);
  });
});
