import { describe, expect, it } from 'vitest';
import { capabilityLabel, createSchedulerClient, describeSchedule } from './scheduler';
import { readCardImageFailure } from './cardImage';
import { createContentLanguages } from './contentLanguages';
import { fakeInvoke } from '../test/fakes';

describe('scheduler client', () => {
  it.each([
    [{ kind: 'every', minutes: 15 }, 'Every 15 minutes'],
    [{ kind: 'daily', hour: 7, minute: 5 }, 'Daily at 07:05'],
    [{ kind: 'weekly', weekday: 6, hour: 21, minute: 0 }, 'Weekly on Saturday at 21:00'],
    [{ kind: 'weekly', weekday: 9, hour: 0, minute: 30 }, 'Weekly on Sunday at 00:30'],
  ] as const)('%j reads "%s"', (schedule, want) => expect(describeSchedule('en', schedule)).toBe(want));

  it('labels capabilities and sends a new job with its texts and token budget', async () => {
    expect(capabilityLabel('en', 'read_learner_data')).toBe('Read Learner Data (read_learner_data)');
    expect(capabilityLabel('en', 'delete_user_data')).toBe('Delete User Data (delete_user_data)');
    expect(capabilityLabel('en', 'teleport')).toBe('teleport');
    const invoke = fakeInvoke({ sched_create_job: () => 1 });
    await createSchedulerClient(invoke).createJob({
      name: 'n', kind: 'digest', spec: { q: 1 }, schedule: { kind: 'every', minutes: 30 }, capabilities: ['notify'], deliver: 'inbox',
    });
    expect(invoke.called('sched_create_job')[0].args).toEqual({
      name: 'n', kind: 'digest', spec: '{"q":1}', schedule: '{"kind":"every","minutes":30}', capabilities: ['notify'], deliver: 'inbox', maxTokens: 8192,
    });
  });
});

describe('card picture failures', () => {
  it.each([
    ['cancelled', { kind: 'cancelled' }],
    ['busy', { kind: 'message', message: 'A picture for this card is already being drawn.' }],
    ['template-unplannable', { kind: 'message', message: 'Couldn’t plan this card as “timeline”.' }],
    ['refused:  unsafe content ', { kind: 'refused', message: 'The provider declined this description.', reason: 'unsafe content' }],
    ['disk full', { kind: 'message', message: 'disk full' }],
  ])('%s', (error, want) => expect(readCardImageFailure('en', error, 'timeline')).toEqual(want));
});

it('asks for the content languages once, and again after a failure', async () => {
  const answers: (() => unknown)[] = [() => { throw 'busy'; }, () => [{ code: 'ko', labelEn: 'Korean', labelNative: '한국어', azureLocale: 'ko-KR' }, { code: 'de', labelEn: 'German', labelNative: 'Deutsch' }]];
  const invoke = fakeInvoke({ content_langs: () => answers.shift()!() });
  const langs = createContentLanguages(invoke);
  await expect(langs.contentLanguages()).rejects.toBe('busy');
  await langs.contentLanguages();
  await langs.contentLanguages();
  expect(invoke.called('content_langs')).toHaveLength(2);
  expect(langs.azureLocaleOf('ko')).toBe('ko-KR');
  expect(langs.azureLocaleOf('de')).toBe('en-US');
});
