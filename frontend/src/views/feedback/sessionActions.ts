// What the session's buttons do: the report exported as Markdown or PDF or added to the item's
// note, a more natural version kept as an expression, and the conversation's audio rebuilt. Each
// reads the session as it is when the learner acts, shows the session busy meanwhile, and names
// what failed in a notice.
import type { RefObject } from 'react';
import { api } from '../../api';
import { saveDialog } from '../../bridge/shell';
import { trNow as tt } from '../../i18n/useT';
import { appStore } from '../../store';
import { conversationPieces, pdfOf, reportHtml, reportMarkdown, type FeedbackRequest } from './rules';
import { answersIn, mediaSource, reportBaseName, reportOf } from './feedbackModel';
import type { SessionModel } from './useFeedbackRun';

export type SessionActions = ReturnType<typeof createSessionActions>;

export function createSessionActions(req: FeedbackRequest, { dispatch, latest }: SessionModel, live: RefObject<boolean>) {
  const st = () => appStore.getState();
  const title = () => st().selectedMedia?.title ?? '';
  const report = () => reportOf(latest(), req, title());
  const tellDone = (key: string, vars?: Record<string, string>) => st().notify(tt(key, vars), 'success');
  const act = async (work: () => Promise<void>, failed = 'fb_save_failed') => {
    dispatch({ type: 'actionStarted' });
    try {
      await work();
    } catch (e) {
      st().notify(tt(failed, { error: String(e) }), 'error');
    }
    dispatch({ type: 'actionEnded' });
  };

  return {
    exportMd: () =>
      act(async () => {
        const path = await api.media.saveTextDialog({
          defaultName: `${reportBaseName(title())} feedback.md`,
          content: reportMarkdown(report()),
          filters: [{ name: tt('fb_markdown_filter'), extensions: ['md'] }],
        });
        if (path) tellDone('fb_exported');
      }),

    exportPdf: () =>
      act(async () => {
        const path = await api.media.saveTextDialog({
          defaultName: `${reportBaseName(title())} feedback.pdf`,
          content: pdfOf(reportMarkdown(report())),
          filters: [{ name: tt('fb_pdf_filter'), extensions: ['pdf'] }],
        });
        if (path) await api.media.openUrl({ url: path });
      }),

    keepExpression: (text: string) =>
      act(async () => {
        await api.memory.savedExpressionAdd({ speakerId: req.speakerId, text });
        dispatch({ type: 'expressionKept', text });
        tellDone('fb_expression_saved');
      }, 'fb_expression_failed'),

    rebuildAudio: () =>
      act(async () => {
        const out = await saveDialog({ defaultPath: `${reportBaseName(title())} conversation.wav`, filters: [{ name: tt('fb_audio_filter'), extensions: ['wav', 'mp3', 'm4a'] }] });
        if (!out) return;
        dispatch({ type: 'rebuildStarted' });
        try {
          const source = mediaSource(st().selectedMedia, req.videoId);
          await api.practice.agentResynthesizeAudio({ pieces: conversationPieces(source, answersIn(latest().cues, req)), outPath: out });
          tellDone('fb_audio_rebuilt', { path: out });
        } finally {
          if (live.current) dispatch({ type: 'rebuildEnded' });
        }
      }, 'fb_audio_failed'),

    saveNotes: () =>
      act(async () => {
        await api.notes.noteAppendToVideo({ videoId: req.videoId, html: reportHtml(report()), source: 'feedback' });
        tellDone('fb_saved_notes');
      }),
  };
}
