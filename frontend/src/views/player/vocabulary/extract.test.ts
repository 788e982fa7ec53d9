// Word extraction against a fake bridge: batches, the context lines, the retry of an invalid
// reply, and lines counted as not analysed.
import { describe, expect, it } from 'vitest';
import { fakeInvoke } from '../../../test/fakes';
import type { Cue } from '../../../store/types';
import { runExtraction } from './extract';
import { extractMaxTokens, extractUserMessage, extractionBatches } from './rules';

const cue = (id: number, text: string) => ({ id, video_id: 1, start_time: id, end_time: id + 1, text }) as Cue;

describe('extraction requests', () => {
  it('cuts batches at 12 cues or 1200 characters and budgets the reply', () => {
    expect(extractionBatches(Array.from({ length: 30 }, (_, i) => ({ text: `l${i}` }))).map((b) => b.length)).toEqual([12, 12, 6]);
    expect(extractionBatches([{ text: 'a'.repeat(700) }, { text: 'b'.repeat(600) }]).map((b) => b.length)).toEqual([1, 1]);
    expect([extractMaxTokens(10), extractMaxTokens(500), extractMaxTokens(2000)]).toEqual([1024, 3000, 8192]);
  });

  it('numbers the lines and gives up to three earlier lines as context', () => {
    expect(extractUserMessage(['a  b'], [])).toBe('Lines:\n1. a b');
    expect(extractUserMessage(['x'], ['one', '', 'two', 'three', 'four'])).toBe(
      'Earlier lines, for context only (do not extract from these):\n- two\n- three\n- four\n\nLines:\n1. x',
    );
  });
});

describe('an extraction run', () => {
  it('retries a reply with only invalid suggestions once, then counts its lines as not analysed', async () => {
    const invoke = fakeInvoke({
      vocab_extract_prompt: () => 'SYSTEM',
      llm_chat: () => ({ answer: 'junk' }),
      vocab_extract_validate: () => ({ candidates: [], invalid: 2, unlocated: 0 }),
    });
    let failed = 0;
    const r = await runExtraction(
      { invoke, cancelled: () => false, progress: () => undefined, append: () => undefined, failedLines: (n) => (failed += n) },
      { videoId: 1, studyLang: 'en', explainLang: 'ko', level: 'b1', cues: [cue(1, 'Hello there'), cue(2, '  ')], skip: new Set() },
    );
    expect(invoke.called('llm_chat')).toHaveLength(2);
    expect(invoke.called('vocab_extract_save')).toHaveLength(0);
    expect(r.failedLines).toBe(1);
    expect(failed).toBe(1);
  });

  it('skips analysed lines, saves accepted batches and stops after the current batch', async () => {
    let stop = false;
    const invoke = fakeInvoke({
      vocab_extract_prompt: () => 'SYSTEM',
      llm_chat: () => ((stop = true), { answer: 'ok' }),
      vocab_extract_validate: () => ({ candidates: [{ key: 'word|run|VERB', occurrences: [] }], invalid: 1, unlocated: 0 }),
      vocab_extract_save: () => null,
    });
    const cues = Array.from({ length: 20 }, (_, i) => cue(i + 1, `line ${i + 1}`));
    const r = await runExtraction(
      { invoke, cancelled: () => stop, progress: () => undefined, append: () => undefined, failedLines: () => undefined },
      { videoId: 1, studyLang: 'en', explainLang: 'ko', level: 'b1', cues, skip: new Set([1, 2]) },
    );
    expect(r).toMatchObject({ batches: 2, done: 1, stopped: true });
    const saved = invoke.called('vocab_extract_save')[0].args;
    expect((saved.cues as { subtitleId: number }[]).map((c) => c.subtitleId)).toEqual([3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14]);
    const msgs = invoke.called('llm_chat')[0].args.messages as { content: string }[];
    expect(msgs[0].content).toBe('SYSTEM');
    expect(msgs[1].content).toMatch(/^Earlier lines, for context only \(do not extract from these\):\n- line 1\n- line 2\n\nLines:\n1\. line 3/);
  });
});
