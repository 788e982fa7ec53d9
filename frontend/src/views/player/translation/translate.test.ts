// Translation against a fake bridge: batching and reply budgets, reading numbered replies, the
// second request for missing lines, and how results are stored, shown or rescued.
import { describe, expect, it } from 'vitest';
import { fakeInvoke } from '../../../test/fakes';
import { translate } from '../../../i18n/t';
import type { Cue } from '../../../store/types';
import './messages';
import { parseTranslationReply, translateMaxTokens, translationBatches, translationMessages } from './rules';
import { runTranslate } from './translate';

const tr = (key: string, vars?: Record<string, string | number>, count?: number) => translate('en', key, vars, count);
const cue = (id: number, text: string, extra: Partial<Cue> = {}): Cue =>
  ({ id, video_id: 1, start_time: id, end_time: id + 0.9, text, ...extra }) as Cue;

// A model that translates "x" as "X!" and can be told to leave lines out or to be cut off.
function model(script: (lines: string[], call: number) => { answer: string; finish_reason?: string }) {
  let call = 0;
  return (args: Record<string, unknown>) => {
    const msgs = args.messages as { content: string }[];
    const last = msgs[msgs.length - 1].content.split('\n').slice(1);
    const lines = last.map((l) => l.replace(/^\d+: /, ''));
    return script(lines, call++);
  };
}
const all = (lines: string[]) => lines.map((l, i) => `${i + 1}: ${l.toUpperCase()}!`).join('\n');

function deps(handlers: Record<string, (a: Record<string, unknown>) => unknown>) {
  const invoke = fakeInvoke(handlers);
  return { invoke, d: { invoke, currentVideoId: () => 1, cancelled: () => false, progress: () => undefined } };
}

describe('batches and replies', () => {
  it('cuts batches at 20 cues or 1400 collapsed characters', () => {
    const many = Array.from({ length: 45 }, (_, i) => ({ text: `line   ${i}` }));
    expect(translationBatches(many).map((b) => b.length)).toEqual([20, 20, 5]);
    const long = [{ text: 'a'.repeat(1000) }, { text: 'b'.repeat(400) }, { text: 'c' }];
    expect(translationBatches(long).map((b) => b.length)).toEqual([2, 1]);
  });

  it.each([
    [10, 1, 512],
    [400, 10, 1080],
    [5000, 20, 4096],
  ])('maxTokens for %i characters and %i lines is %i', (chars, lines, want) => expect(translateMaxTokens(chars, lines)).toBe(want));

  it.each([
    ['1: Hola\n2. Adiós', 2, 'stop', { 1: 'Hola', 2: 'Adiós' }],
    ['Sure!\n2: Dos\n7: extra', 3, 'stop', { 2: 'Dos' }],
    ['1: 1: Uno', 1, 'stop', { 1: 'Uno' }],
    ['1: Uno\n2: Do', 2, 'length', { 1: 'Uno' }],
    ['1: Uno\n2: Do', 2, 'max_tokens', { 1: 'Uno' }],
  ])('%j of %i lines (%s)', (reply, n, finish, want) => {
    expect(Object.fromEntries(parseTranslationReply(reply, n, finish).lines)).toEqual(want);
  });

  it('gives earlier translations as context, leaving out numbered or long pairs', () => {
    const m = translationMessages(['Next'], 'Spanish', [
      ['1. Numbered', 'x'],
      ['Before', 'Antes'],
      ['Just before', 'Justo antes'],
    ]);
    expect(m.map((x) => x.role)).toEqual(['system', 'user', 'assistant', 'user']);
    expect(m[1].content).toBe('Here are the lines just before the next batch. This is how you translated them:\nBefore\nJust before');
    expect(m[2].content).toBe('Antes\nJusto antes');
    expect(m[3].content).toBe('Translate the following subtitle lines into Spanish. Keep the numbering.\n1: Next');
  });
});

describe('a translation run', () => {
  const cues = [cue(1, 'one'), cue(2, 'two'), cue(3, 'three')];
  const secondAnswer = (a: Record<string, unknown>) =>
    (a.entries as { id: number; text_secondary: string }[]).map((e) => ({ ...cue(e.id, ''), text_secondary: e.text_secondary }));

  it('asks once more for lines left out, counts what stays missing, and shows the new track', async () => {
    const { invoke, d } = deps({
      llm_chat: model((_lines, call) => (call === 0 ? { answer: '1: ONE!\n3: THREE!' } : { answer: 'nothing numbered' })),
      add_subtitle_track: () => ({ id: 9 }),
      set_secondary_subtitles: secondAnswer,
      set_second_subtitle_track: () => null,
    });
    const r = await runTranslate(d, tr, { videoId: 1, language: 'es', languageName: 'Spanish', mode: { kind: 'all', attach: true }, cues, entities: [] });
    expect(invoke.called('llm_chat')).toHaveLength(2);
    expect((invoke.called('llm_chat')[1].args.messages as { content: string }[]).at(-1)!.content).toMatch(/\n1: two$/);
    expect(invoke.called('add_subtitle_track')[0].args).toMatchObject({ source: 'ai', lang: 'es', asSecond: false, name: null });
    expect(invoke.called('set_secondary_subtitles')[0].args).toMatchObject({ replaceAll: true });
    expect(invoke.called('set_second_subtitle_track')[0].args).toEqual({ trackId: 9 });
    expect(r).toMatchObject({ kind: 'done', failed: false });
    expect(r.kind === 'done' && r.message).toBe(
      'Translated 2 of 3 lines. 1 line(s) came back untranslated — open Translate with AI again and choose "Fill the missing lines". Cause: the model left the same lines out twice, including when asked for them on their own',
    );
  });

  it('a reply that never numbers its lines is tried twice and fails with that cause; nothing is stored', async () => {
    const { invoke, d } = deps({ llm_chat: () => ({ answer: 'Here you go' }) });
    const r = await runTranslate(d, tr, { videoId: 1, language: 'es', languageName: 'Spanish', mode: { kind: 'all', attach: false }, cues, entities: [] });
    expect(invoke.called('llm_chat')).toHaveLength(2);
    expect(invoke.called('add_subtitle_track')).toHaveLength(0);
    expect(r.kind === 'done' && r.message).toMatch(/3 line\(s\) came back untranslated — the exported file is missing them too\. Cause: the model replied without the numbered lines/);
    expect(r.kind === 'done' && r.failed).toBe(true);
  });

  it('with no language model set up, the run stops at once with the set-up message', async () => {
    const { invoke, d } = deps({
      llm_chat: () => {
        throw 'No language model is set up: no local model server is running and no cloud provider is chosen. Download a chat model or choose a provider in Settings → AI.';
      },
    });
    const r = await runTranslate(d, tr, { videoId: 1, language: 'es', languageName: 'Spanish', mode: { kind: 'all', attach: true }, cues, entities: [] });
    expect(invoke.called('llm_chat')).toHaveLength(1);
    expect(r).toEqual({ kind: 'no-model' });
  });

  it('a track that cannot be stored leaves a recovery copy', async () => {
    const { invoke, d } = deps({
      llm_chat: model((lines) => ({ answer: all(lines) })),
      add_subtitle_track: () => {
        throw 'disk full';
      },
      stash_failed_translation: () => '/tmp/rescue.json',
    });
    const r = await runTranslate(d, tr, { videoId: 1, language: 'es', languageName: 'Spanish', mode: { kind: 'all', attach: true }, cues, entities: [] });
    expect(r).toEqual({ kind: 'failed', error: 'The translation could not be saved: disk full A recovery copy was written to /tmp/rescue.json.' });
    expect(JSON.parse(invoke.called('stash_failed_translation')[0].args.content as string).subtitles.map((c: { text: string }) => c.text)).toEqual([
      'ONE!',
      'TWO!',
      'THREE!',
    ]);
  });

  it('fill mode sends only the missing lines and merges them into the second track', async () => {
    const track = { id: 4, is_second: true, lang: 'es', cues_json: JSON.stringify([{ start: 1, end: 1.9, text: 'uno' }]) };
    const { invoke, d } = deps({
      list_subtitle_tracks: () => [track],
      llm_chat: model((lines) => ({ answer: all(lines) })),
      update_subtitle_track_cues: () => track,
      set_secondary_subtitles: secondAnswer,
    });
    const filled = [cue(1, 'one', { text_secondary: 'uno' }), cue(2, 'two')];
    const r = await runTranslate(d, tr, { videoId: 1, language: 'es', languageName: 'Spanish', mode: { kind: 'fill', trackId: 4 }, cues: filled, entities: [] });
    expect(invoke.called('llm_chat')).toHaveLength(1);
    const msgs = invoke.called('llm_chat')[0].args.messages as { content: string }[];
    expect(msgs.at(-1)!.content).toMatch(/\n1: two$/);
    expect(msgs[2].content).toBe('uno');
    expect((invoke.called('update_subtitle_track_cues')[0].args.cues as { text: string }[]).map((c) => c.text)).toEqual(['uno', 'TWO!']);
    expect(invoke.called('set_secondary_subtitles')[0].args.replaceAll).toBe(false);
    expect(r.kind === 'done' && r.message).toBe('Translated 1 of 1 line.');
  });

  it('fill mode into a second track that was removed meanwhile does nothing', async () => {
    const { invoke, d } = deps({ list_subtitle_tracks: () => [], llm_chat: () => ({ answer: '1: x' }) });
    const r = await runTranslate(d, tr, { videoId: 1, language: 'es', languageName: 'Spanish', mode: { kind: 'fill', trackId: 4 }, cues, entities: [] });
    expect(r).toEqual({ kind: 'second-changed' });
    expect(invoke.called('llm_chat')).toHaveLength(0);
  });

  it('stops between batches when the media changes and says so', async () => {
    let media = 1;
    const many = Array.from({ length: 25 }, (_, i) => cue(i + 1, `line ${i}`));
    const invoke = fakeInvoke({
      llm_chat: model((lines) => {
        media = 2;
        return { answer: all(lines) };
      }),
      add_subtitle_track: () => ({ id: 3 }),
    });
    const r = await runTranslate(
      { invoke, currentVideoId: () => media, cancelled: () => false, progress: () => undefined },
      tr,
      { videoId: 1, language: 'es', languageName: 'Spanish', mode: { kind: 'all', attach: false }, cues: many, entities: [] },
    );
    expect(invoke.called('llm_chat')).toHaveLength(1);
    expect(invoke.called('add_subtitle_track')[0].args.videoId).toBe(1);
    expect(r.kind === 'done' && r.message).toMatch(/^The media changed — saved 20 of 25 lines/);
  });
});
