// The feedback session over one speaker's answers, opened from the subtitle panel's selection:
// each answer is analysed by the language model, its lesson starts from the more natural version,
// and the report is exported or added to the item's note.
import { useEffect, useMemo, useRef, useState } from 'react';
import Markdown from 'react-markdown';
import { Bar, BarChart, CartesianGrid, Legend, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { Modal } from '../../app/Modal';
import { api } from '../../api';
import { useT } from '../../i18n/useT';
import { isSafeLink } from '../../shared/sanitise';
import { saveDialog } from '../../bridge/shell';
import { playRange } from '../player/playback';
import { appStore, useApp } from '../../store';
import type { MistakeCluster, WeakPointTotal } from '../../api/memory';
import type { Cue } from '../../store/types';
import {
  analysisMessages,
  answersOf,
  conversationPieces,
  correctionCounts,
  correctionKind,
  correctionsOf,
  lessonOpening,
  pdfOf,
  readFeedbackRequest,
  reconstructionOf,
  reportHtml,
  reportMarkdown,
  reportSummary,
  strategyMessages,
  type FeedbackRequest,
  type ReportEntry,
} from './rules';
import { LiveLesson } from './LiveLesson';
import './feedback.css';
import './messages';

const ANALYSIS_MAX_TOKENS = 1200;
const STRATEGY_MAX_TOKENS = 500;
// Clusters of at least two similar mistakes, the six largest.
const CLUSTER_MIN = 2;
const CLUSTER_LIMIT = 6;
const SUGGESTIONS = 5;

// Links in a reply open only as web or mail addresses, through the program; anything else stays
// text.
function ReplyLink({ href, children }: { href?: string; children?: React.ReactNode }) {
  const tt = useT();
  if (!href || !isSafeLink(href) || href.trim().toLowerCase().startsWith('http:')) return <span>{children}</span>;
  return (
    <a
      href={href}
      onClick={(e) => {
        e.preventDefault();
        api.media.openUrl({ url: href }).catch((err) => appStore.getState().notify(tt('fb_link_refused', { error: String(err) }), 'error'));
      }}
    >
      {children}
    </a>
  );
}

async function latestScore(cueIds: readonly number[]): Promise<number | null> {
  const scores: number[] = [];
  for (const id of cueIds) {
    try {
      const takes = await api.practice.pronunciationListAttempts({ subtitleId: id, limit: 1 });
      const t = Array.isArray(takes) ? takes[0] : undefined;
      const v = t?.composite_score ?? t?.pron_score ?? t?.accuracy_score;
      if (typeof v === 'number' && Number.isFinite(v)) scores.push(v);
    } catch (e) {
      console.warn('pronunciation_list_attempts failed:', e);
    }
  }
  return scores.length ? Math.round(scores.reduce((a, b) => a + b, 0) / scores.length) : null;
}

function FeedbackSession({ req }: { req: FeedbackRequest }) {
  const tt = useT();
  const storeCues = useApp((s) => s.subtitles);
  const storeVideo = useApp((s) => s.videoId);
  const title = useApp((s) => s.selectedMedia?.title ?? '');
  const [cues, setCues] = useState<Cue[] | null>(storeVideo === req.videoId ? storeCues : null);
  const [entries, setEntries] = useState<ReportEntry[]>([]);
  const [running, setRunning] = useState<number | null>(null);
  const [current, setCurrent] = useState(0);
  const [busy, setBusy] = useState(false);
  const [weak, setWeak] = useState<WeakPointTotal[]>([]);
  const [clusters, setClusters] = useState<MistakeCluster[]>([]);
  const [suggested, setSuggested] = useState<string[]>([]);
  const [kept, setKept] = useState<Set<string>>(new Set());
  const [strategy, setStrategy] = useState<{ text: string | null; error: string | null; running: boolean }>({ text: null, error: null, running: false });
  const [rebuilding, setRebuilding] = useState(false);
  const media = useApp((s) => (s.selectedMedia?.id === req.videoId ? s.selectedMedia : null));
  const live = useRef(true);
  const startedAt = useRef(Date.now());
  const close = () => appStore.getState().closeAgentFeedback();

  useEffect(() => {
    live.current = true;
    if (cues == null)
      api.subtitles.getSubtitles({ videoId: req.videoId }).then(
        (l) => live.current && setCues(Array.isArray(l) ? l : []),
        () => live.current && setCues([]),
      );
    return () => {
      live.current = false;
    };
  }, []);

  const answers = useMemo(() => {
    const ids = new Set(req.cueIds);
    return answersOf((cues ?? []).filter((c) => ids.has(c.id)), req.speakerId);
  }, [cues, req]);

  // The answers are analysed one after another; each shows as soon as its reply is in.
  useEffect(() => {
    if (cues == null) return;
    setEntries(answers.map((answer) => ({ answer, analysis: null, error: null, score: null })));
    // Expressions the learner kept before that fit these answers.
    if (answers.length)
      api.memory
        .savedExpressionRecommend({ speakerId: req.speakerId, queries: answers.map((a) => a.text), limit: SUGGESTIONS })
        .then((hits) => live.current && setSuggested(Array.isArray(hits) ? hits.map((h) => h.text).filter(Boolean) : []))
        .catch((e) => console.warn('saved_expression_recommend failed:', e));
    (async () => {
      const analyses: (string | null)[] = [];
      for (const a of answers) {
        if (!live.current) return;
        setRunning(a.index);
        const [reply, score] = await Promise.all([
          api.llm.llmChat({ messages: analysisMessages(req.speakerName, a), maxTokens: ANALYSIS_MAX_TOKENS, temperature: 0.4 }).then(
            (r) => ({ analysis: String(r?.answer ?? '').trim(), error: null }),
            (e) => ({ analysis: null, error: String(e) }),
          ),
          latestScore(a.cueIds),
        ]);
        if (!live.current) return;
        analyses.push(reply.analysis);
        setEntries((prev) => prev.map((e) => (e.answer.index === a.index ? { ...e, ...reply, score } : e)));
      }
      if (!live.current) return;
      setRunning(null);
      const recurring = await recordWeakPoints(analyses);
      await writeStrategy(analyses, recurring);
    })();
  }, [answers]);

  // The session's corrections go to the learner's weak points and mistakes once, when every
  // answer is analysed; the summary then shows what keeps coming back.
  const recordWeakPoints = async (analyses: (string | null)[]) => {
    const counts = correctionCounts(analyses);
    const items = analyses.flatMap((a) => (a ? correctionsOf(a) : [])).map((text) => ({ text, category: correctionKind(text), video_id: req.videoId }));
    try {
      if (items.length) {
        await api.memory.agentWeakpointsRecord({ speakerId: req.speakerId, videoId: req.videoId, sessionMs: Date.now() - startedAt.current, counts });
        await api.memory.agentMistakesRecord({ speakerId: req.speakerId, items }).catch((e) => console.warn('agent_mistakes_record failed:', e));
      }
      const summary = await api.memory.agentWeakpointsSummary({ speakerId: req.speakerId });
      if (live.current) setWeak(Array.isArray(summary) ? summary.slice(0, 5) : []);
    } catch (e) {
      console.warn('weak points not recorded:', e);
    }
    try {
      const found = await api.memory.agentMistakesClusters({ speakerId: req.speakerId, minSize: CLUSTER_MIN, limit: CLUSTER_LIMIT });
      const list = Array.isArray(found) ? found : [];
      if (live.current) setClusters(list);
      return list.map((c) => c.representative);
    } catch (e) {
      console.warn('agent_mistakes_clusters failed:', e);
      return [];
    }
  };

  // The model's plan for the next practice, from this session's findings and what keeps coming back.
  const writeStrategy = async (analyses: (string | null)[], recurring: string[]) => {
    const messages = strategyMessages(
      req.speakerName,
      answers.map((answer, i) => ({ answer, analysis: analyses[i] ?? null, error: null, score: null })),
      recurring,
    );
    if (!messages) return;
    setStrategy({ text: null, error: null, running: true });
    try {
      const r = await api.llm.llmChat({ messages, maxTokens: STRATEGY_MAX_TOKENS, temperature: 0.4 });
      if (live.current) setStrategy({ text: String(r?.answer ?? '').trim() || null, error: null, running: false });
    } catch (e) {
      if (live.current) setStrategy({ text: null, error: String(e), running: false });
    }
  };

  const report = { title, speaker: req.speakerName, entries };
  const summary = reportSummary(report);
  const entry = entries[current];
  const version = entry?.analysis ? reconstructionOf(entry.analysis) : null;
  const done = running == null && entries.length > 0;
  const baseName = (title || 'feedback').replace(/[\\/:*?"<>|]/g, '_').replace(/^[.\s]+|[.\s]+$/g, '') || 'feedback';

  const act = async (work: () => Promise<void>, failed = 'fb_save_failed') => {
    setBusy(true);
    try {
      await work();
    } catch (e) {
      appStore.getState().notify(tt(failed, { error: String(e) }), 'error');
    }
    setBusy(false);
  };

  const exportMd = () =>
    act(async () => {
      const path = await api.media.saveTextDialog({
        defaultName: `${baseName} feedback.md`,
        content: reportMarkdown(report),
        filters: [{ name: tt('fb_markdown_filter'), extensions: ['md'] }],
      });
      if (path) appStore.getState().notify(tt('fb_exported'), 'success');
    });
  const exportPdf = () =>
    act(async () => {
      const path = await api.media.saveTextDialog({
        defaultName: `${baseName} feedback.pdf`,
        content: pdfOf(reportMarkdown(report)),
        filters: [{ name: tt('fb_pdf_filter'), extensions: ['pdf'] }],
      });
      if (path) await api.media.openUrl({ url: path });
    });
  const keepExpression = (text: string) =>
    act(async () => {
      await api.memory.savedExpressionAdd({ speakerId: req.speakerId, text });
      setKept((k) => new Set(k).add(text));
      appStore.getState().notify(tt('fb_expression_saved'), 'success');
    }, 'fb_expression_failed');
  const source = media ? String(media.activated_path || media.path || '') : '';
  const rebuildAudio = () =>
    act(async () => {
      const out = await saveDialog({ defaultPath: `${baseName} conversation.wav`, filters: [{ name: tt('fb_audio_filter'), extensions: ['wav', 'mp3', 'm4a'] }] });
      if (!out) return;
      setRebuilding(true);
      try {
        await api.practice.agentResynthesizeAudio({ pieces: conversationPieces(source, answers), outPath: out });
        appStore.getState().notify(tt('fb_audio_rebuilt', { path: out }), 'success');
      } finally {
        if (live.current) setRebuilding(false);
      }
    }, 'fb_audio_failed');
  const saveNotes = () =>
    act(async () => {
      await api.notes.noteAppendToVideo({ videoId: req.videoId, html: reportHtml(report), source: 'feedback' });
      appStore.getState().notify(tt('fb_saved_notes'), 'success');
    });

  return (
    <Modal label={tt('fb_title')} onClose={close} testId="view-agent-feedback" className="agent-feedback">
      <header style={{ display: 'flex', alignItems: 'center', gap: '0.5em' }}>
        <h2 style={{ margin: 0 }}>{tt('fb_title')}</h2>
        <span className="muted">{tt('fb_for', { name: req.speakerName })}</span>
        <button type="button" style={{ marginLeft: 'auto' }} data-testid="fb-close" onClick={close}>
          {tt('fb_close')}
        </button>
      </header>
      {cues != null && answers.length === 0 && (
        <p data-testid="fb-empty" className="muted">
          {tt('fb_no_answers', { name: req.speakerName })}
        </p>
      )}
      {answers.length > 0 && (
        <>
          <dl className="fb-summary" data-testid="fb-summary" style={{ display: 'flex', gap: '1.5em' }}>
            <div>
              <dt>{tt('fb_avg_score')}</dt>
              <dd data-testid="fb-avg-score">{summary.avgScore ?? '—'}</dd>
            </div>
            <div>
              <dt>{tt('fb_avg_wpm')}</dt>
              <dd data-testid="fb-avg-wpm">{summary.avgWpm}</dd>
            </div>
            <div>
              <dt>{tt('fb_corrections')}</dt>
              <dd data-testid="fb-corrections">{summary.corrections}</dd>
            </div>
          </dl>
          <figure className="fb-chart" style={{ height: 160, margin: 0 }}>
            <figcaption className="muted">{tt('fb_chart')}</figcaption>
            <ResponsiveContainer width="100%" height={140}>
              <BarChart data={entries.map((e, i) => ({ n: i + 1, wpm: e.answer.wpm, score: e.score ?? 0 }))}>
                <CartesianGrid strokeDasharray="3 3" vertical={false} />
                <XAxis dataKey="n" tick={{ fontSize: 11 }} />
                <YAxis tick={{ fontSize: 11 }} />
                <Tooltip />
                <Legend />
                <Bar dataKey="wpm" name={tt('fb_chart_wpm')} fill="var(--accent)" isAnimationActive={false} />
                <Bar dataKey="score" name={tt('fb_chart_score')} fill="#8a6" isAnimationActive={false} />
              </BarChart>
            </ResponsiveContainer>
          </figure>
          {weak.length > 0 && (
            <div className="fb-weak" data-testid="fb-weak">
              <h4>{tt('fb_weak')}</h4>
              <ul>
                {weak.map((w) => (
                  <li key={w.category}>{tt('fb_weak_row', { category: w.category, total: w.total, sessions: w.sessions ?? 0 })}</li>
                ))}
              </ul>
            </div>
          )}
          {clusters.length > 0 && (
            <div className="fb-weak" data-testid="fb-recurring">
              <h4>{tt('fb_recurring')}</h4>
              <ul>
                {clusters.map((c) => (
                  <li key={`${c.category}:${c.representative}`} data-testid="fb-recurring-row">
                    {tt('fb_recurring_row', { size: c.size, category: c.category, text: c.representative })}
                  </li>
                ))}
              </ul>
            </div>
          )}
          {suggested.length > 0 && (
            <div className="fb-weak" data-testid="fb-suggested">
              <h4>{tt('fb_suggested')}</h4>
              <ul>
                {suggested.map((t) => (
                  <li key={t}>{t}</li>
                ))}
              </ul>
            </div>
          )}
          {(strategy.running || strategy.text || strategy.error) && (
            <div className="fb-strategy" data-testid="fb-strategy">
              <h4>{tt('fb_strategy')}</h4>
              {strategy.running && <p role="status">{tt('fb_strategy_running')}</p>}
              {strategy.error && (
                <p className="error" role="alert">
                  {tt('fb_strategy_failed', { error: strategy.error })}
                </p>
              )}
              {strategy.text && (
                <div data-testid="fb-strategy-text">
                  <Markdown skipHtml components={{ a: ReplyLink }}>
                    {strategy.text}
                  </Markdown>
                </div>
              )}
            </div>
          )}
          {rebuilding && (
            <p role="status" data-testid="fb-rebuilding">
              {tt('fb_rebuilding')}
            </p>
          )}
          {running != null && (
            <p role="status" data-testid="fb-progress">
              {tt('fb_analysing', { n: running + 1, total: answers.length })}
            </p>
          )}
          {entry && (
            <section className="fb-answer" data-testid="fb-answer" data-index={current}>
              <h3>
                {tt('fb_answer')} {current + 1} / {entries.length}
              </h3>
              <p data-testid="fb-question">
                <strong>{tt('fb_question')}:</strong> {entry.answer.question?.text ?? tt('fb_opening')}
              </p>
              <p data-testid="fb-answer-text">
                <strong>{tt('fb_answer')}:</strong> {entry.answer.text}
              </p>
              <p className="muted" data-testid="fb-answer-rate">
                {tt('fb_words_rate', { words: entry.answer.words, wpm: entry.answer.wpm })}
              </p>
              <div style={{ display: 'flex', gap: '0.4em' }}>
                {entry.answer.question && (
                  <button type="button" data-testid="fb-play-question" onClick={() => entry.answer.question && playRange(entry.answer.question.start, entry.answer.question.end)}>
                    {tt('fb_play_question')}
                  </button>
                )}
                <button type="button" data-testid="fb-play-answer" onClick={() => playRange(entry.answer.start, entry.answer.end)}>
                  {tt('fb_play_answer')}
                </button>
              </div>
              {entry.error && (
                <p className="error" role="alert">
                  {tt('fb_analysis_failed', { error: entry.error })}
                </p>
              )}
              {entry.analysis != null && (
                <>
                  <div className="fb-lesson" data-testid="fb-lesson">
                    <h4>{tt('fb_lesson')}</h4>
                    <p>{lessonOpening(version)}</p>
                    <LiveLesson key={entry.answer.index} speakerName={req.speakerName} answer={entry.answer} corrections={correctionsOf(entry.analysis)} version={version} />
                    {version && (
                      <button type="button" data-testid="fb-keep-expression" disabled={busy || kept.has(version)} onClick={() => void keepExpression(version)}>
                        {kept.has(version) ? tt('fb_expression_kept') : tt('fb_keep_expression')}
                      </button>
                    )}
                  </div>
                  <div className="fb-analysis" data-testid="fb-analysis">
                    <Markdown skipHtml components={{ a: ReplyLink }}>
                      {entry.analysis}
                    </Markdown>
                  </div>
                  <p className="muted">{tt('fb_corrections')}: {correctionsOf(entry.analysis).length}</p>
                </>
              )}
              <button type="button" data-testid="fb-next" disabled={current + 1 >= entries.length} onClick={() => setCurrent(current + 1)}>
                {tt('fb_next')}
              </button>
            </section>
          )}
          <footer style={{ display: 'flex', gap: '0.4em', marginTop: '0.6em' }}>
            <button type="button" data-testid="fb-export-md" disabled={!done || busy} onClick={() => void exportMd()}>
              {tt('fb_export_md')}
            </button>
            <button type="button" data-testid="fb-export-pdf" disabled={!done || busy} onClick={() => void exportPdf()}>
              {tt('fb_export_pdf')}
            </button>
            <button type="button" data-testid="fb-save-notes" disabled={!done || busy} onClick={() => void saveNotes()}>
              {tt('fb_save_notes')}
            </button>
            <button type="button" data-testid="fb-rebuild-audio" disabled={!source || busy} onClick={() => void rebuildAudio()}>
              {tt('fb_rebuild_audio')}
            </button>
          </footer>
        </>
      )}
    </Modal>
  );
}

export function AgentFeedbackView() {
  const payload = useApp((s) => s.agentFeedback);
  const req = readFeedbackRequest(payload);
  if (!req) return null;
  return <FeedbackSession key={`${req.videoId}:${req.speakerId}:${req.cueIds.join(',')}`} req={req} />;
}
