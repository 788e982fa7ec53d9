// After a voice session is saved: the learner may add it to the library. Its recording gets
// subtitles (the learner's and the coach's speakers attached), and, when asked, the model's
// evaluation of what the learner said goes into the session's note. The result names what was made.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../api';
import { registerMessages } from '../../i18n/messages';
import { useT } from '../../i18n/useT';
import type { Speaker } from '../../store/types';
import { markdownToHtml } from '../notes';

registerMessages({
  vc_process_ask: { en: 'Add this session to your library with subtitles?' },
  vc_user_speaker: { en: 'You are' },
  vc_ai_speaker: { en: 'The coach is' },
  vc_no_speaker: { en: 'Not set' },
  vc_evaluate: { en: 'Evaluate my speaking' },
  vc_process: { en: 'Add to library' },
  vc_not_now: { en: 'Not now' },
  vc_processing: { en: 'Writing the subtitles of the session…' },
  vc_evaluating: { en: 'Evaluating your speaking…' },
  vc_added: { en: 'Added “{title}” to your library with {count} subtitles.' },
  vc_subs_failed: { en: 'Subtitle generation failed: {error}' },
  vc_eval_note: { en: 'Evaluation added to its note: overall band {band}.' },
  vc_eval_failed: { en: 'The evaluation failed: {error}' },
  vc_words: { en: 'Words worth a card: {words}' },
  vc_close: { en: 'Close' },
});

type Step = { kind: 'ask' } | { kind: 'working'; what: 'subtitles' | 'evaluation' } | { kind: 'done'; lines: { text: string; error?: boolean }[] };

export function VoiceResult({ dir, label, transcript, onClose }: { dir: string; label: string; transcript: string; onClose: () => void }) {
  const tr = useT();
  const [speakers, setSpeakers] = useState<Speaker[]>([]);
  const [user, setUser] = useState('');
  const [ai, setAi] = useState('');
  const [evaluate, setEvaluate] = useState(!!transcript.trim());
  const [step, setStep] = useState<Step>({ kind: 'ask' });
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    api.speakers
      .listSpeakers()
      .then((list) => live.current && setSpeakers(Array.isArray(list) ? list : []))
      // Without the speaker list the result offers no speaker to save under.
      .catch(() => undefined);
    return () => {
      live.current = false;
    };
  }, []);

  async function process() {
    setStep({ kind: 'working', what: 'subtitles' });
    const lines: { text: string; error?: boolean }[] = [];
    let videoId: number;
    try {
      const summary = await api.voice.voiceSessionRegisterAndTranscribe({ savePath: dir, sessionLabel: label, userSpeakerId: user || null, aiSpeakerId: ai || null });
      videoId = summary.videoId;
      lines.push({ text: tr('vc_added', { title: `Voice Session ${label}`, count: summary.segmentCount }) });
    } catch (e) {
      if (live.current) setStep({ kind: 'done', lines: [{ text: tr('vc_subs_failed', { error: String(e) }), error: true }] });
      return;
    }
    if (evaluate && transcript.trim()) {
      if (live.current) setStep({ kind: 'working', what: 'evaluation' });
      try {
        const evaluation = await api.voice.voiceLlmEval({ transcript, acoustic: null });
        const written = await api.voice.voiceSessionFinalize({ videoId, eval: evaluation });
        // The note's text comes from the model: it goes in as sanitised markup only.
        await api.notes.noteAppendToVideo({ videoId, html: markdownToHtml(written.studyNoteMarkdown), source: 'voice' });
        lines.push({ text: tr('vc_eval_note', { band: String(evaluation.overallBand) }) });
        if (written.candidateWords.length) lines.push({ text: tr('vc_words', { words: written.candidateWords.join(', ') }) });
      } catch (e) {
        lines.push({ text: tr('vc_eval_failed', { error: String(e) }), error: true });
      }
    }
    if (live.current) setStep({ kind: 'done', lines });
  }

  if (step.kind === 'working') {
    return (
      <p className="voice-result" role="status" data-testid="voice-processing">
        {tr(step.what === 'subtitles' ? 'vc_processing' : 'vc_evaluating')}
      </p>
    );
  }
  if (step.kind === 'done') {
    return (
      <div className="voice-result" data-testid="voice-result">
        {step.lines.map((l) => (
          <p key={l.text} className={l.error ? 'error' : undefined} role={l.error ? 'alert' : undefined} data-testid={l.error ? 'voice-result-error' : 'voice-result-line'}>
            {l.text}
          </p>
        ))}
        <button type="button" data-testid="voice-result-close" onClick={onClose}>
          {tr('vc_close')}
        </button>
      </div>
    );
  }
  const picker = (id: string, value: string, set: (v: string) => void, labelKey: string) => (
    <label className="voice-setting">
      {tr(labelKey)}{' '}
      <select data-testid={id} value={value} onChange={(e) => set(e.target.value)}>
        <option value="">{tr('vc_no_speaker')}</option>
        {speakers.map((s) => (
          <option key={s.id} value={String(s.id)}>
            {s.name}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <div className="voice-result" data-testid="voice-process-ask">
      <p>{tr('vc_process_ask')}</p>
      {picker('voice-user-speaker', user, setUser, 'vc_user_speaker')}
      {picker('voice-ai-speaker', ai, setAi, 'vc_ai_speaker')}
      <label className="voice-setting">
        <input type="checkbox" data-testid="voice-evaluate" checked={evaluate} disabled={!transcript.trim()} onChange={(e) => setEvaluate(e.target.checked)} /> {tr('vc_evaluate')}
      </label>
      <div className="voice-actions">
        <button type="button" className="primary" data-testid="voice-process" onClick={() => void process()}>
          {tr('vc_process')}
        </button>
        <button type="button" data-testid="voice-not-now" onClick={onClose}>
          {tr('vc_not_now')}
        </button>
      </div>
    </div>
  );
}
