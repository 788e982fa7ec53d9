// The feedback session against the page's store and a fake bridge.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { appStore } from '../store';
import type { Cue } from '../store/types';
import { installFakeBridge } from '../test/fakes';
import { AgentFeedbackView } from './AgentFeedbackView';

const initial = appStore.getState();
const cue = (id: number, who: string, start: number, end: number, text: string) => ({ id, start_time: start, end_time: end, text, entity_id: who }) as unknown as Cue;

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
  appStore.setState(initial, true);
});

const REPLY = '### Corrections\n- "in" → "on"\n### Reconstruction\n**"I live in <b>Seoul</b> now."**\n### Rephrasings\n- [more](javascript:alert(1))';

function open(handlers: Parameters<typeof installFakeBridge>[0]) {
  const calls = installFakeBridge({
    llm_chat: () => ({ answer: REPLY }),
    pronunciation_list_attempts: (a) => (a.subtitleId === 2 ? [{ id: 9, subtitle_id: 2, composite_score: 70 }] : []),
    agent_weakpoints_record: () => null,
    agent_mistakes_record: () => null,
    agent_weakpoints_summary: () => [{ category: 'grammar', total: 2, sessions: 1 }],
    ...handlers,
  });
  const cues = [cue(1, 'e_iv', 0, 2, 'Where do you live?'), cue(2, 'e_me', 2, 5, 'I live at Seoul now.'), cue(3, 'e_iv', 5, 6, 'Why?'), cue(4, 'e_me', 6, 8, 'Work and family.')];
  appStore.setState({ videoId: 5 });
  appStore.getState().setSubtitles(cues);
  appStore.getState().openAgentFeedback({ videoId: 5, cueIds: [1, 2, 3, 4], speakerId: 'e_me', speakerName: 'Me' });
  render(<AgentFeedbackView />);
  return calls;
}

describe('the feedback session', () => {
  it('asks about each answer with its question, and shows the lesson and the averages', async () => {
    const calls = open({});
    await waitFor(() => expect(screen.getByTestId('fb-export-md').hasAttribute('disabled')).toBe(false));
    const users = calls.called('llm_chat').map((c) => (c.args.messages as { content: string }[])[1].content);
    expect(users).toEqual([
      'Speaker: Me\nQuestion: Where do you live?\nAnswer: I live at Seoul now.\n\nAnalyse the answer above.',
      'Speaker: Me\nQuestion: Why?\nAnswer: Work and family.\n\nAnalyse the answer above.',
    ]);
    expect((calls.called('llm_chat')[0].args.messages as { content: string }[])[0].content.startsWith('You are an expert English-speaking coach for a shadowing learner.')).toBe(true);
    // 5 words in 3 s = 100, 3 words in 2 s = 90.
    expect(screen.getByTestId('fb-avg-wpm').textContent).toBe('95');
    expect(screen.getByTestId('fb-avg-score').textContent).toBe('70');
    expect(screen.getByTestId('fb-lesson').textContent).toContain(
      `Let's polish your answer. A more natural way to say it is: "I live in <b>Seoul</b> now.". Try saying it back`,
    );
    // The reply's markup and its script link stay text.
    const analysis = screen.getByTestId('fb-analysis');
    expect(analysis.querySelector('b')).toBeNull();
    expect(analysis.querySelector('a')).toBeNull();
    fireEvent.click(screen.getByTestId('fb-next'));
    expect(screen.getByTestId('fb-question').textContent).toContain('Why?');
    // One correction per answer, recorded once for the session, then the summary shows.
    await waitFor(() => expect(screen.getByTestId('fb-weak').textContent).toContain('grammar: 2× · 1 sessions'));
    expect(calls.called('agent_weakpoints_record').map((c) => [c.args.speakerId, c.args.videoId, c.args.counts])).toEqual([['e_me', 5, { grammar: 2 }]]);
    expect((calls.called('agent_mistakes_record')[0].args.items as unknown[]).length).toBe(2);
  });

  it('adds the report to the note as escaped markup, and exports a PDF that is then opened', async () => {
    const calls = open({ note_append_to_video: () => ({ id: 1 }), save_text_dialog: () => '/tmp/r.pdf', open_url: () => null });
    await waitFor(() => expect(screen.getByTestId('fb-save-notes').hasAttribute('disabled')).toBe(false));
    fireEvent.click(screen.getByTestId('fb-save-notes'));
    await waitFor(() => expect(calls.called('note_append_to_video')).toHaveLength(1));
    const { html, source, videoId } = calls.called('note_append_to_video')[0].args as { html: string; source: string; videoId: number };
    expect([source, videoId]).toEqual(['feedback', 5]);
    expect(html).toContain('&lt;b&gt;Seoul&lt;/b&gt;');
    expect(html).not.toContain('<b>');
    await waitFor(() => expect(screen.getByTestId('fb-export-pdf').hasAttribute('disabled')).toBe(false));
    fireEvent.click(screen.getByTestId('fb-export-pdf'));
    await waitFor(() => expect(calls.called('open_url')).toEqual([{ cmd: 'open_url', args: { url: '/tmp/r.pdf' } }]));
    const content = calls.called('save_text_dialog')[0].args.content as string;
    expect(content.startsWith('%PDF-')).toBe(true);
    expect(/^[\x0a\x20-\x7e]*$/.test(content)).toBe(true);
  });

  it('keeps the other answers when one analysis fails, and says why in place', async () => {
    let n = 0;
    open({ llm_chat: () => (n++ === 0 ? Promise.reject('No LLM model found') : { answer: REPLY }) });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('This answer could not be analysed: No LLM model found'));
    fireEvent.click(screen.getByTestId('fb-next'));
    await waitFor(() => expect(screen.getByTestId('fb-lesson')).toBeTruthy());
  });

  it('names the speaker when the selection holds none of their answers', async () => {
    installFakeBridge({});
    appStore.setState({ videoId: 5 });
    appStore.getState().setSubtitles([cue(1, 'e_iv', 0, 2, 'Hello')]);
    appStore.getState().openAgentFeedback({ videoId: 5, cueIds: [1], speakerId: 'e_me', speakerName: 'Me' });
    render(<AgentFeedbackView />);
    expect(screen.getByTestId('fb-empty').textContent).toContain('No answers of Me in the selection');
  });
});
