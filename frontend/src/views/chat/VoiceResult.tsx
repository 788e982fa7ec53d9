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
  vc_process_ask: { en: 'Add this session to your library with subtitles?', ko: '이 세션을 자막과 함께 라이브러리에 추가할까요?', zh: '要将本轮对话连同字幕添加到媒体库吗？', ja: 'このセッションを字幕付きでライブラリに追加しますか？', it: 'Aggiungere questa sessione alla libreria con i sottotitoli?' },
  vc_user_speaker: { en: 'You are', ko: '내 화자', zh: '你是', ja: 'あなた', it: 'Tu sei' },
  vc_ai_speaker: { en: 'The coach is', ko: '코치 화자', zh: '教练是', ja: 'コーチ', it: 'Il coach è' },
  vc_no_speaker: { en: 'Not set', ko: '설정 안 함', zh: '未设置', ja: '未設定', it: 'Non impostato' },
  vc_evaluate: { en: 'Evaluate my speaking', ko: '내 말하기 평가받기', zh: '评估我的口语', ja: '自分のスピーキングを評価する', it: 'Valuta come parlo' },
  vc_process: { en: 'Add to library', ko: '라이브러리에 추가', zh: '添加到媒体库', ja: 'ライブラリに追加', it: 'Aggiungi alla libreria' },
  vc_not_now: { en: 'Not now', ko: '나중에', zh: '以后再说', ja: '今はしない', it: 'Non ora' },
  vc_processing: { en: 'Writing the subtitles of the session…', ko: '세션 자막을 만드는 중…', zh: '正在为本轮对话生成字幕…', ja: 'セッションの字幕を作成中…', it: 'Scrittura dei sottotitoli della sessione…' },
  vc_evaluating: { en: 'Evaluating your speaking…', ko: '말하기를 평가하는 중…', zh: '正在评估你的口语…', ja: 'スピーキングを評価中…', it: 'Valutazione del tuo parlato…' },
  vc_added: { en: 'Added “{title}” to your library with {count} subtitles.', ko: '“{title}”을(를) 자막 {count}개와 함께 라이브러리에 추가했어요.', zh: '已将“{title}”连同 {count} 条字幕添加到媒体库。', ja: '「{title}」を字幕 {count}件付きでライブラリに追加しました。', it: '“{title}” aggiunto alla libreria con {count} sottotitoli.', one: { en: 'Added “{title}” to your library with {count} subtitle.', it: '“{title}” aggiunto alla libreria con {count} sottotitolo.' } },
  vc_subs_failed: { en: 'Subtitle generation failed: {error}', ko: '자막 생성 실패: {error}', zh: '字幕生成失败：{error}', ja: '字幕生成に失敗しました：{error}', it: 'Generazione dei sottotitoli non riuscita: {error}' },
  vc_eval_note: { en: 'Evaluation added to its note: overall band {band}.', ko: '평가를 노트에 추가했어요: 종합 등급 {band}.', zh: '评估已添加到对应笔记：总体分数段 {band}。', ja: '評価をノートに追加しました：総合バンド {band}。', it: 'Valutazione aggiunta alla sua nota: fascia complessiva {band}.' },
  vc_eval_failed: { en: 'The evaluation failed: {error}', ko: '평가에 실패했어요: {error}', zh: '评估失败：{error}', ja: '評価に失敗しました：{error}', it: 'Valutazione non riuscita: {error}' },
  vc_words: { en: 'Words worth a card: {words}', ko: '카드로 만들 만한 단어: {words}', zh: '值得做成卡片的单词：{words}', ja: 'カードにする価値のある単語：{words}', it: 'Parole da mettere in una scheda: {words}' },
  vc_close: { en: 'Close', ko: '닫기', zh: '关闭', ja: '閉じる', it: 'Chiudi' },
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
      lines.push({ text: tr('vc_added', { title: `Voice Session ${label}`, count: summary.segmentCount }, summary.segmentCount) });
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
