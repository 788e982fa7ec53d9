// The panel's Vocabulary tab: the media's word list (analysed once, with the AI or the basic
// source), its coverage at the learner's level with word marks and bulk cards, and "My cards".
import { useCallback, useEffect, useRef, useState } from 'react';
import { ask } from '../../../shared/confirm';
import { getAccessToken } from '../../../auth';
import { languageName } from '../../../i18n/format';
import { useT } from '../../../i18n/useT';
import { learnerError } from '../../../errors/learnerText';
import { appStore, useApp } from '../../../store';
import { FALLBACK_KEYS, cardStatus, sortWords, type ListedCard, type VocabWord } from './rules';
import { ExampleFill } from './ExampleFill';
import { NonwordCleanup } from './NonwordCleanup';
import { api } from '../../../api';
import type { Coverage, WordRef } from '../../../api/lexicon';
import './messages';

const LEVELS = ['a1', 'a2', 'b1', 'b2', 'c1', 'c2'];

const notify = (m: string, kind: 'error' | 'success' | 'info' = 'info') => appStore.getState().notify(m, kind);

export function VocabularyTab({ videoId }: { videoId: number }) {
  const tt = useT();
  const cueCount = useApp((s) => s.subtitles.length);
  const uiLang = useApp((s) => s.uiLang);
  const [view, setView] = useState<'words' | 'cards'>('words');
  const [lang, setLang] = useState<string | null>(null);
  const alive = useRef(videoId);
  alive.current = videoId;

  useEffect(() => {
    setLang(null);
    api.settings.resolveStudyLang({ videoId }).then(
      (l) => alive.current === videoId && setLang(typeof l === 'string' ? l : 'en'),
      () => alive.current === videoId && setLang('en'),
    );
  }, [videoId]);

  return (
    <div className="vocab-tab" data-testid="vocab-tab" style={{ overflowY: 'auto', flex: 1 }}>
      <div role="tablist" style={{ display: 'flex', gap: '0.3em' }}>
        {(['words', 'cards'] as const).map((v) => (
          <button key={v} type="button" role="tab" aria-selected={view === v} data-testid={`vocab-view-${v}`} onClick={() => setView(v)}>
            {tt(v === 'words' ? 'voc_view_words' : 'voc_view_cards')}
          </button>
        ))}
      </div>
      {view === 'words' && lang != null && lang !== 'en' && (
        <p className="muted" data-testid="vocab-english-only">
          {tt('voc_english_only', { lang: languageName(uiLang, lang) })}
        </p>
      )}
      {view === 'words' && lang === 'en' && cueCount === 0 && <p className="muted">{tt('voc_no_subtitles')}</p>}
      {view === 'words' && lang === 'en' && cueCount > 0 && <WordsView videoId={videoId} />}
      {view === 'cards' && <CardsView videoId={videoId} />}
    </div>
  );
}

function WordsView({ videoId }: { videoId: number }) {
  const tt = useT();
  const [sort, setSort] = useState<'frequency' | 'difficulty'>('frequency');
  const [source, setSource] = useState<'ai' | 'local' | null>(null);
  const [words, setWords] = useState<VocabWord[] | null>(null);
  const [levels, setLevels] = useState<Record<string, string>>({});
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const current = useRef(0);

  const load = useCallback(
    async (rerun: 'ai' | 'local' | null) => {
      const run = ++current.current;
      const still = () => current.current === run;
      setError(null);
      setStatus(null);
      try {
        const has = await api.lexicon.vocabHasNlp({ videoId });
        if (!has || rerun) {
          setStatus(tt('voc_analyzing'));
          // Signed out, the analysis runs locally.
          const accessToken = rerun === 'local' ? null : await getAccessToken().catch(() => null);
          // A failed analysis may still have stored the words (only their levels were missing):
          // the list below says whether anything can be shown.
          const r = await api.lexicon.vocabRunNlp({ videoId, accessToken }).catch((e) => {
            console.warn('vocab_run_nlp failed:', e);
            return null;
          });
          if (!still()) return;
          const reason = r?.degraded_reason;
          setStatus(reason && accessToken && FALLBACK_KEYS[reason] ? tt(FALLBACK_KEYS[reason]) : null);
        }
        const [list, src] = await Promise.all([
          api.lexicon.getVocabulary({ videoId }),
          // Without the token source the list shows no source label.
          api.lexicon.vocabTokenSource({ videoId }).catch(() => null),
        ]);
        if (!still()) return;
        const rows = Array.isArray(list) ? list : [];
        setWords(rows);
        if (rows.length === 0) setError(tt('voc_failed'));
        setSource(src === 'spacy' ? 'ai' : 'local');
        const pairs = rows.filter((w) => !w.is_phrase).map((w) => [w.text, w.pos ?? null]);
        if (pairs.length) {
          // Without levels the words show unlevelled.
          const found = await api.lexicon.lookupCefrWithPos({ pairs }).catch(() => null);
          if (!still() || !found) return;
          const lv: Record<string, string> = {};
          for (const [k, v] of Object.entries(found)) if (v?.cefr) lv[k] = v.cefr;
          setLevels(lv);
        }
      } catch (e) {
        if (!still()) return;
        console.warn('vocabulary analysis failed:', e);
        setStatus(null);
        setWords([]);
        setError(tt('voc_failed'));
      }
    },
    [videoId, tt],
  );

  useEffect(() => {
    void load(null);
  }, [load]);

  const shown = words ? sortWords(words, sort, levels) : [];

  return (
    <div data-testid="vocab-words">
      <div style={{ display: 'flex', gap: '0.4em', flexWrap: 'wrap', alignItems: 'center' }}>
        <select data-testid="vocab-sort" value={sort} onChange={(e) => setSort(e.target.value as 'frequency' | 'difficulty')}>
          <option value="frequency">{tt('voc_sort_frequency')}</option>
          <option value="difficulty">{tt('voc_sort_difficulty')}</option>
        </select>
        <select
          data-testid="vocab-source"
          value={source ?? 'local'}
          onChange={(e) => {
            const next = e.target.value as 'ai' | 'local';
            setSource(next);
            void load(next);
          }}
        >
          <option value="ai">{tt('voc_source_ai')}</option>
          <option value="local">{tt('voc_source_local')}</option>
        </select>
      </div>
      {status && <p className="muted" data-testid="vocab-status">{status}</p>}
      {error && (
        <p className="error" role="alert" data-testid="vocab-error">
          {error}
        </p>
      )}
      <ul className="vocab-list" data-testid="vocab-list" style={{ listStyle: 'none', padding: 0, maxHeight: '14em', overflowY: 'auto' }}>
        {shown.slice(0, 300).map((w) => (
          <li key={`${w.text}|${w.pos ?? ''}`} data-testid={`vocab-word-${w.text}`} style={{ display: 'flex', gap: '0.5em' }}>
            <span>{w.text}</span>
            {levels[w.text] && <span className="muted">{levels[w.text].toUpperCase()}</span>}
            <span className="muted" style={{ marginLeft: 'auto' }}>
              {tt('voc_word_count', { count: w.count })}
            </span>
          </li>
        ))}
      </ul>
      {words && words.length > 0 && <CoverageView videoId={videoId} />}
    </div>
  );
}

function CoverageView({ videoId }: { videoId: number }) {
  const tt = useT();
  const [level, setLevel] = useState<string>('');
  const [coverage, setCoverage] = useState<Coverage | null>(null);
  const [excluded, setExcluded] = useState<WordRef[]>([]);
  const [tab, setTab] = useState<'learn' | 'known' | 'excluded'>('learn');
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [cardsAdded, setCardsAdded] = useState(0);

  const refresh = useCallback(async () => {
    try {
      const [c, ex] = await Promise.all([
        api.lexicon.vocabCoverage({ videoId }),
        // With no exclusions read, every word is shown.
        api.lexicon.vocabExcludedWords().catch(() => []),
      ]);
      setCoverage(c);
      setExcluded(Array.isArray(ex) ? ex : []);
      setError(null);
    } catch (e) {
      setError(learnerError(tt, e) ?? tt('voc_coverage_failed', { error: String(e) }));
    }
  }, [videoId, tt]);

  useEffect(() => {
    api.lexicon.vocabGetLevel().then(
      (l) => setLevel(typeof l === 'string' ? l : ''),
      () => undefined,
    );
    void refresh();
  }, [refresh]);

  const changeLevel = async (next: string) => {
    setLevel(next);
    if (!next) return;
    try {
      await api.lexicon.vocabSetLevel({ level: next });
      await refresh();
    } catch (e) {
      notify(learnerError(tt, e) ?? tt('voc_coverage_failed', { error: String(e) }), 'error');
    }
  };

  const mark = async (w: WordRef, m: 'known' | 'unknown' | 'excluded' | 'clear') => {
    try {
      await api.lexicon.vocabMarkWord({ lemma: w.lemma, pos: w.pos ?? null, mark: m });
      await refresh();
    } catch (e) {
      notify(tt('voc_mark_failed', { error: String(e) }), 'error');
    }
  };

  const toLearn = coverage?.unknown ?? [];
  const key = (w: WordRef) => `${w.lemma}|${w.pos ?? ''}`;

  const addSelected = async () => {
    const words = toLearn.filter((w) => picked.has(key(w))).map((w) => ({ lemma: w.lemma, pos: w.pos ?? null }));
    if (!words.length) return;
    setBusy(true);
    try {
      const r = await api.lexicon.vocabAddCardsBulk({ videoId, words, cardTypeId: null });
      notify(tt('voc_added', { n: r?.created ?? 0, s: r?.skipped ?? 0 }, r?.created ?? 0), 'success');
      setPicked(new Set());
      setCardsAdded((n) => n + 1);
    } catch (e) {
      notify(tt('voc_add_failed', { error: String(e) }), 'error');
    }
    setBusy(false);
  };

  const list: WordRef[] = tab === 'learn' ? toLearn : tab === 'known' ? (coverage?.known ?? []) : excluded;

  return (
    <section data-testid="vocab-coverage">
      <h4>{tt('voc_coverage_title')}</h4>
      <label>
        {tt('voc_level')}{' '}
        <select data-testid="vocab-level" value={level} onChange={(e) => void changeLevel(e.target.value)}>
          <option value="">{tt('voc_level_not_set')}</option>
          {LEVELS.map((l) => (
            <option key={l} value={l}>
              {l.toUpperCase()}
            </option>
          ))}
        </select>
      </label>
      {error && <p className="muted" data-testid="vocab-coverage-error" style={{ overflowWrap: "anywhere" }}>{error}</p>}
      {coverage && <p data-testid="vocab-coverage-pct">{tt('voc_coverage_pct', { pct: Math.round(coverage.token_pct) })}</p>}
      {coverage && (
        <>
          <div role="tablist" style={{ display: 'flex', gap: '0.3em' }}>
            {(['learn', 'known', 'excluded'] as const).map((k) => (
              <button key={k} type="button" role="tab" aria-selected={tab === k} data-testid={`vocab-cov-${k}`} onClick={() => setTab(k)}>
                {tt(`voc_tab_${k}`)}
              </button>
            ))}
          </div>
          {tab === 'learn' && <NonwordCleanup videoId={videoId} toLearn={toLearn} onChanged={refresh} />}
          <ExampleFill mediaId={videoId} refreshKey={cardsAdded} />
          {tab === 'learn' && (
            <div style={{ display: 'flex', gap: '0.3em' }}>
              <button type="button" data-testid="vocab-top10" onClick={() => setPicked(new Set(toLearn.slice(0, 10).map(key)))}>
                {tt('voc_select_top')}
              </button>
              <button type="button" data-testid="vocab-add-selected" disabled={busy || picked.size === 0} onClick={() => void addSelected()}>
                {tt('voc_add_selected', { n: picked.size }, picked.size)}
              </button>
            </div>
          )}
          <ul style={{ listStyle: 'none', padding: 0 }}>
            {list.slice(0, 200).map((w) => (
              <li key={key(w)} data-testid={`vocab-cov-word-${w.lemma}`} style={{ display: 'flex', gap: '0.3em', alignItems: 'center' }}>
                {tab === 'learn' && (
                  <input
                    type="checkbox"
                    checked={picked.has(key(w))}
                    onChange={(e) => {
                      const next = new Set(picked);
                      if (e.target.checked) next.add(key(w));
                      else next.delete(key(w));
                      setPicked(next);
                    }}
                  />
                )}
                <span>{w.lemma}</span>
                <span style={{ marginLeft: 'auto', display: 'flex', gap: '0.2em' }}>
                  {tab === 'learn' && (
                    <>
                      <button type="button" onClick={() => void mark(w, 'known')}>{tt('voc_know')}</button>
                      <button type="button" onClick={() => void mark(w, 'excluded')}>{tt('voc_not_word')}</button>
                    </>
                  )}
                  {tab === 'known' && <button type="button" onClick={() => void mark(w, 'unknown')}>{tt('voc_dont_know')}</button>}
                  {tab === 'excluded' && <button type="button" onClick={() => void mark(w, 'clear')}>{tt('voc_restore')}</button>}
                </span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

function CardsView({ videoId }: { videoId: number }) {
  const tt = useT();
  const [cards, setCards] = useState<ListedCard[] | null>(null);
  const load = useCallback(async () => {
    try {
      const list = await api.vocabulary.vocabListCards({ mediaId: videoId });
      setCards(Array.isArray(list) ? list : []);
    } catch (e) {
      console.warn('vocab_list_cards failed:', e);
      setCards([]);
    }
  }, [videoId]);
  useEffect(() => {
    void load();
  }, [load]);

  const remove = async (c: ListedCard) => {
    const yes = await ask({ title: tt('voc_delete_title', { word: c.targetWord }), body: tt('voc_delete_body'), choices: [{ id: 'yes', label: tt('voc_delete') }] });
    if (yes !== 'yes') return;
    try {
      await api.vocabulary.vocabDeleteCard({ cardId: c.cardId });
      await load();
    } catch (e) {
      notify(tt('voc_delete_failed', { error: String(e) }), 'error');
    }
  };

  const now = Date.now();
  return (
    <div data-testid="vocab-cards">
      {cards && cards.length === 0 && <p className="muted">{tt('voc_no_cards')}</p>}
      <ul style={{ listStyle: 'none', padding: 0 }}>
        {(cards ?? []).map((c) => {
          const st = cardStatus(c, now);
          return (
            <li key={c.cardId} data-testid={`vocab-card-${c.cardId}`} style={{ display: 'flex', gap: '0.5em' }}>
              <span>{c.targetWord}</span>
              <span className="muted">{tt(st.key, { days: st.days ?? 0 })}</span>
              <button type="button" style={{ marginLeft: 'auto' }} onClick={() => void remove(c)}>
                {tt('voc_delete')}
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
