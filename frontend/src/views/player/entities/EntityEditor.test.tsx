// Editing a speaker of the media against a fake bridge: the patch sent, and merging after the
// confirmation.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { answerHead, confirmQueue } from '../../../shared/confirm';
import { appStore } from '../../../store';
import { installFakeBridge } from '../../../test/fakes';
import type { Entity } from '../../../store/types';
import { EntityTools } from './EntityEditor';
import { tagsJson, tagsText } from './rules';

const ann = { id: 11, speaker_id: 3, video_id: 7, name: 'Ann', role: 'host', hue: 10, description: '', tags: '["a"]' } as unknown as Entity;
const bob = { id: 12, speaker_id: 4, video_id: 7, name: 'Bob', hue: 200 } as unknown as Entity;
const flush = () => act(async () => {});

beforeEach(() => appStore.setState({ videoId: 7, entities: [ann, bob], subtitles: [], hiddenSpeakers: new Set() }));
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

describe('speaker editing', () => {
  it('reads and writes tags as a JSON list', () => {
    expect(tagsText('["x","y"]')).toBe('x, y');
    expect(tagsText(['x'])).toBe('x');
    expect(tagsText('not json')).toBe('');
    expect(tagsJson(' a, b ,,a ')).toBe('["a","b"]');
  });

  it('saves the whole patch, keeping the picture', async () => {
    const calls = installFakeBridge({ update_entity: () => null, list_entities: () => [ann, bob], get_subtitles: () => [] });
    render(<EntityTools entity={ann} />);
    fireEvent.click(screen.getByTestId('entity-edit-Ann'));
    fireEvent.change(screen.getByTestId('entity-edit-name'), { target: { value: ' Anna ' } });
    fireEvent.change(screen.getByTestId('entity-edit-tags'), { target: { value: 'a, guest' } });
    fireEvent.click(screen.getByTestId('entity-edit-save'));
    await flush();
    expect(calls.find((c) => c.cmd === 'update_entity')?.args).toEqual({
      id: '11',
      patch: { name: 'Anna', role: 'host', hue: 10, imageOp: { kind: 'keep' }, description: '', tags: '["a","guest"]' },
    });
    expect(calls.some((c) => c.cmd === 'set_speaker_image' || c.cmd === 'clear_speaker_image')).toBe(false);
  });

  it('merges into another speaker only after the confirmation', async () => {
    const calls = installFakeBridge({ merge_entities: () => 2, list_entities: () => [bob], get_subtitles: () => [] });
    render(<EntityTools entity={ann} />);
    fireEvent.click(screen.getByTestId('entity-edit-Ann'));
    fireEvent.change(screen.getByTestId('entity-merge-target'), { target: { value: '12' } });
    fireEvent.click(screen.getByTestId('entity-merge'));
    await flush();
    expect(confirmQueue.getState().queue[0]?.title).toBe('Merge into “Bob”?');
    await act(async () => answerHead('merge'));
    await flush();
    expect(calls.find((c) => c.cmd === 'merge_entities')?.args).toEqual({ videoId: 7, sourceId: '11', targetId: '12' });
    expect(appStore.getState().entities.map((e) => e.name)).toEqual(['Bob']);
  });
});
