import { describe, expect, it } from 'vitest';
import { t } from '../i18n/t';
import { learnerError, sectionError, shownError } from './learnerText';

const tr = (key: string) => t('en', key);

describe('failures told to the learner', () => {
  it.each([
    ['No default input device', /^No microphone was found\. .*Dictation works without a microphone\.$/],
    ['Coverage: dictionary.db not found at /home/me/.local/share/x/dictionary.db', /^The word dictionary is not installed on this machine/],
  ])('%s', (raw, want) => {
    const text = learnerError(tr, raw)!;
    expect(text).toMatch(want);
    expect(text).not.toMatch(/\/home|tool_permissions_list|dictionary\.db/);
  });

  it('a section without its commands is not available yet; a single missing command keeps its text', () => {
    expect(sectionError(tr, 'tool_permissions_list: not available in this build')).toBe('This section is not available yet.');
    expect(learnerError(tr, 'pron_record_start: not available in this build')).toBeNull();
  });

  it('keeps any other failure as it is', () => {
    expect(learnerError(tr, 'disk full')).toBeNull();
    expect(shownError(tr, 'disk full')).toBe('disk full');
  });
});
