// The feedback session against the page's store and a fake bridge.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { appStore } from '../../store';
import type { Cue } from '../../store/types';
import { deferred, installFakeBridge } from '../../test/fakes';
const mic = vi.hoisted(() => ({ opened: 0, stops: 0 }));
vi.mock('../../shared/microphone', () => ({
  openMicrophone: async () => {
    mic.opened++;
    return { stop: () => void mic.stops++ };
  },
}));

const { AgentFeedbackView } = await import('./AgentFeedbackView');

const initial = appStore.getState();
const cue = (id: number, who: string, start: number, end: number, text: string) => ({ id, start_time: start, end_time: end, text, entity_id: who }) as unknown as Cue;

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
  appStore.setState(initial, true);
});

const REPLY = '### Corrections\n- "in" → "on"\n### Reconstruction\n**"I live in <b>Seoul</b> now."**\n### Rephrasings\n- [more](javascript:alert(1))';

function open(handlers: Parameters<typeof installFakeBridge>[0]) {
  const calls = openSession(handlers);
  render(<AgentFeedbackView />);
  return calls;
}

function openSession(handlers: Parameters<typeof installFakeBridge>[0]) {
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
  return calls;
}

describe('the feedback session', () => {
  it('asks about each answer with its question, and shows the lesson and the averages', async () => {
    const calls = open({});
    await waitFor(() => expect(screen.getByTestId('fb-export-md').hasAttribute('disabled')).toBe(false));
    const analyses = calls.called('llm_chat').filter((c) => (c.args.messages as { content: string }[])[0].content.startsWith('You are an expert English-speaking coach'));
    const users = analyses.map((c) => (c.args.messages as { content: string }[])[1].content);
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
    await waitFor(() => expect(screen.getByTestId('fb-weak').textContent).toContain('grammar: 2× · 1 session'));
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

  it('runs once for the session: drawn again it goes on, closed it asks nothing more', async () => {
    const replies: ReturnType<typeof deferred<{ answer: string }>>[] = [];
    const calls = openSession({
      llm_chat: () => {
        replies.push(deferred());
        return replies.at(-1)!.promise;
      },
    });
    const view = render(<AgentFeedbackView />);
    await waitFor(() => expect(replies).toHaveLength(1));
    view.rerender(<AgentFeedbackView />);
    replies[0].resolve({ answer: REPLY });
    await waitFor(() => expect(replies).toHaveLength(2));
    expect(screen.getByTestId('fb-progress').textContent).toBe('Analysing answer 2 of 2…');
    fireEvent.click(screen.getByTestId('fb-close'));
    replies[1].resolve({ answer: REPLY });
    await new Promise((r) => setTimeout(r, 50));
    expect(calls.called('llm_chat')).toHaveLength(2);
    expect(calls.called('agent_weakpoints_record')).toEqual([]);
  });

  it('names the speaker when the selection holds none of their answers', async () => {
    installFakeBridge({});
    appStore.setState({ videoId: 5 });
    appStore.getState().setSubtitles([cue(1, 'e_iv', 0, 2, 'Hello')]);
    appStore.getState().openAgentFeedback({ videoId: 5, cueIds: [1], speakerId: 'e_me', speakerName: 'Me' });
    render(<AgentFeedbackView />);
    expect(screen.getByTestId('fb-empty').textContent).toContain('No answers of Me in the selection');
  });

  it('shows the recurring mistakes, the expressions kept before and the strategy; keeps a version; rebuilds the conversation audio', async () => {
    const calls = open({
      llm_chat: (a) => ({ answer: (a.messages as { content: string }[])[0].content.startsWith('You are an English-speaking coach planning') ? '1. Use **in** before cities.' : REPLY }),
      agent_mistakes_clusters: () => [{ category: 'prepositions', size: 3, representative: '"at Seoul" → "in Seoul"', examples: [] }],
      saved_expression_recommend: () => [{ text: 'I have lived in Seoul for years.', score: 0.9 }],
      saved_expression_add: () => null,
      'plugin:dialog|save': () => '/tmp/talk conversation.wav',
      agent_resynthesize_audio: () => null,
    });
    appStore.setState({ selectedMedia: { id: 5, path: '/m/talk.mp4', activated_path: null, title: 'Talk' } });
    await waitFor(() => expect(screen.getByTestId('fb-strategy-text').textContent?.trim()).toBe('Use in before cities.'));
    expect(calls.called('agent_mistakes_clusters')[0].args).toEqual({ speakerId: 'e_me', minSize: 2, limit: 6 });
    // The strategy is asked for once every answer is analysed, with what keeps coming back.
    const strategy = calls.called('llm_chat').at(-1)?.args.messages as { content: string }[];
    expect(strategy[1].content).toContain('Recurring mistakes across sessions: "at Seoul" → "in Seoul"');
    expect(screen.getByTestId('fb-recurring').textContent).toContain('3× prepositions: "at Seoul" → "in Seoul"');
    expect(calls.called('saved_expression_recommend')[0].args).toEqual({ speakerId: 'e_me', queries: ['I live at Seoul now.', 'Work and family.'], limit: 5 });
    expect(screen.getByTestId('fb-suggested').textContent).toContain('I have lived in Seoul for years.');

    fireEvent.click(screen.getByTestId('fb-keep-expression'));
    await waitFor(() => expect(screen.getByTestId('fb-keep-expression').textContent).toBe('Saved to your expressions'));
    expect(calls.called('saved_expression_add')[0].args).toEqual({ speakerId: 'e_me', text: 'I live in <b>Seoul</b> now.' });
    expect(screen.getByTestId('fb-keep-expression').hasAttribute('disabled')).toBe(true);

    fireEvent.click(screen.getByTestId('fb-rebuild-audio'));
    await waitFor(() => expect(calls.called('agent_resynthesize_audio')).toHaveLength(1));
    expect(calls.called('agent_resynthesize_audio')[0].args).toEqual({
      outPath: '/tmp/talk conversation.wav',
      pieces: [
        { source_path: '/m/talk.mp4', start_ms: 0, end_ms: 2000, whole: false },
        { source_path: '/m/talk.mp4', start_ms: 2000, end_ms: 5000, whole: false },
        { source_path: '/m/talk.mp4', start_ms: 5000, end_ms: 6000, whole: false },
        { source_path: '/m/talk.mp4', start_ms: 6000, end_ms: 8000, whole: false },
      ],
    });
    await waitFor(() => expect(appStore.getState().notification?.message).toBe('Conversation audio saved: /tmp/talk conversation.wav'));
  });

  it('says in place when the strategy cannot be written, and names a failed rebuild', async () => {
    let n = 0;
    open({
      llm_chat: () => (++n > 2 ? Promise.reject('rate limited') : { answer: REPLY }),
      agent_mistakes_clusters: () => Promise.reject('Failed to load embedding model.onnx'),
      saved_expression_recommend: () => [],
      'plugin:dialog|save': () => '/tmp/c.wav',
      agent_resynthesize_audio: () => Promise.reject('no usable audio (source files missing)'),
    });
    appStore.setState({ selectedMedia: { id: 5, path: '/m/talk.mp4', title: 'Talk' } });
    await waitFor(() => expect(screen.getByTestId('fb-strategy').textContent).toContain('The strategy could not be written: rate limited'));
    expect(screen.queryByTestId('fb-recurring')).toBeNull();
    fireEvent.click(screen.getByTestId('fb-rebuild-audio'));
    await waitFor(() => expect(appStore.getState().notification?.message).toBe('The conversation audio could not be rebuilt: no usable audio (source files missing)'));
  });

  it('runs the spoken lesson from the answer\'s material and ends it, microphone and all, on the next segment', async () => {
    mic.opened = mic.stops = 0;
    const calls = open({
      voice_set_doc_context: () => null,
      voice_tts_preview: () => null,
      voice_session_start: () => null,
      voice_session_stop: () => null,
      voice_force_turn: () => null,
      voice_interrupt: () => Promise.reject('no reply is playing'),
    });
    fireEvent.click(await screen.findByTestId('fb-live-start'));
    await screen.findByTestId('fb-live-done');
    const opening = `Let's polish your answer. A more natural way to say it is: "I live in <b>Seoul</b> now.". Try saying it back to me, and tell me if anything feels tricky.`;
    expect(calls.called('voice_tts_preview')[0].args).toMatchObject({ text: opening, abortable: true });
    expect(calls.called('voice_set_doc_context')[0].args.text).toBe('Question: Where do you live?\nAnswer: I live at Seoul now.\nCorrections:\n- "in" → "on"\nMore natural: I live in <b>Seoul</b> now.');
    const started = calls.called('voice_session_start')[0].args;
    expect(String(started.systemPrompt).split('\n')[0]).toBe('You are a warm, focused English-speaking tutor in a live voice lesson.');
    expect(String(started.systemPrompt)).toContain('Their answer: I live at Seoul now.');
    expect(started.initialMessages).toEqual([{ role: 'assistant', content: opening }]);
    // The opening line is said before the session listens; the material is set once it runs (a
    // stop of a session left running would clear it).
    expect(calls.map((c) => c.cmd).filter((c) => c.startsWith('voice_')).slice(0, 3)).toEqual(['voice_tts_preview', 'voice_session_start', 'voice_set_doc_context']);
    fireEvent.click(screen.getByTestId('fb-live-done'));
    await waitFor(() => expect(calls.called('voice_force_turn')).toHaveLength(1));
    // An interrupt that fails is told in place; the lesson goes on.
    fireEvent.click(screen.getByTestId('fb-live-interrupt'));
    await waitFor(() => expect(screen.getByTestId('fb-live-error').textContent).toBe('Voice error: no reply is playing'));
    expect(screen.getByTestId('fb-live-done')).toBeTruthy();
    fireEvent.click(screen.getByTestId('fb-next'));
    expect(mic.stops).toBe(1);
    expect(calls.called('voice_session_stop')).toHaveLength(1);
    expect(screen.getByTestId('fb-question').textContent).toContain('Why?');
  });
});
