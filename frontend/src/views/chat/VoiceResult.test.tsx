// The voice session's result against a fake shell bridge: the saved recording goes into the
// library with the chosen speakers, the evaluation into its note as sanitised markup, and each
// failure is named where it happened.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { installFakeBridge } from '../../test/fakes';
import { VoiceResult } from './VoiceResult';

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

const EVAL = { overallBand: 6.5, overallFeedback: 'Clear.' };

function setup(over: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  return installFakeBridge({
    list_speakers: () => [
      { id: 'sp-me', name: 'Me' },
      { id: 'sp-coach', name: 'Coach' },
    ],
    voice_session_register_and_transcribe: () => ({ videoId: 42, userTranscript: '', aiTranscript: '', segmentCount: 3, acoustic: null }),
    voice_llm_eval: () => EVAL,
    voice_session_finalize: () => ({ candidateWords: ['seaside', 'designer'], studyNoteMarkdown: '# IELTS Speaking Evaluation\n\n<script>x()</script>**Band 6.5**' }),
    note_append_to_video: () => null,
    ...over,
  });
}

const lines = () => screen.getAllByTestId(/^voice-result-(line|error)$/).map((p) => p.textContent);

describe('the voice session result', () => {
  it('adds the session with its speakers, writes the evaluation into its note and names both', async () => {
    const bridge = setup();
    render(<VoiceResult dir="/rec" label="voice_1" transcript={'I grew up by the sea.\nI design things.'} onClose={() => {}} />);
    await screen.findAllByText('Coach');
    fireEvent.change(screen.getByTestId('voice-user-speaker'), { target: { value: 'sp-me' } });
    fireEvent.change(screen.getByTestId('voice-ai-speaker'), { target: { value: 'sp-coach' } });
    fireEvent.click(screen.getByTestId('voice-process'));
    await screen.findByTestId('voice-result');
    expect(bridge.called('voice_session_register_and_transcribe')[0].args).toEqual({ savePath: '/rec', sessionLabel: 'voice_1', userSpeakerId: 'sp-me', aiSpeakerId: 'sp-coach' });
    expect(bridge.called('voice_llm_eval')[0].args).toEqual({ transcript: 'I grew up by the sea.\nI design things.', acoustic: null });
    expect(bridge.called('voice_session_finalize')[0].args).toEqual({ videoId: 42, eval: EVAL });
    const note = bridge.called('note_append_to_video')[0].args;
    expect(note).toMatchObject({ videoId: 42, source: 'voice' });
    expect(String(note.html)).toContain('<h1>IELTS Speaking Evaluation</h1>');
    expect(String(note.html)).not.toContain('script');
    expect(lines()).toEqual([
      'Added “Voice Session voice_1” to your library with 3 subtitles.',
      'Evaluation added to its note: overall band 6.5.',
      'Words worth a card: seaside, designer',
    ]);
  });

  it('names a failure where it happened', async () => {
    for (const [over, expected, evaluates] of [
      [{ voice_session_register_and_transcribe: () => { throw 'no speech model'; } }, ['Subtitle generation failed: no speech model'], false],
      [{ voice_llm_eval: () => { throw 'LLM returned no JSON.'; } }, ['Added “Voice Session voice_1” to your library with 3 subtitles.', 'The evaluation failed: LLM returned no JSON.'], true],
    ] as const) {
      const bridge = setup(over);
      render(<VoiceResult dir="/rec" label="voice_1" transcript="Hello." onClose={() => {}} />);
      fireEvent.click(screen.getByTestId('voice-process'));
      await screen.findByTestId('voice-result');
      expect(lines()).toEqual(expected);
      expect(bridge.called('voice_llm_eval').length > 0).toBe(evaluates);
      expect(bridge.called('note_append_to_video')).toHaveLength(0);
      cleanup();
    }
  });

  it('does not evaluate a session in which nothing was heard', async () => {
    const bridge = setup();
    render(<VoiceResult dir="/rec" label="voice_1" transcript="" onClose={() => {}} />);
    expect(screen.getByTestId('voice-evaluate')).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByTestId('voice-process'));
    await screen.findByTestId('voice-result');
    expect(bridge.called('voice_llm_eval')).toHaveLength(0);
    expect(lines()).toEqual(['Added “Voice Session voice_1” to your library with 3 subtitles.']);
  });
});
