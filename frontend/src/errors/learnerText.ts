// Back-end failures a learner can act on, told in the program's own words: what happened and
// what to do next, with no command names or file paths. Other failures keep their own text.
import { registerMessages } from '../i18n/messages';

registerMessages({
  err_no_microphone: {
    en: 'No microphone was found. Check that one is plugged in and not muted or blocked in the sound settings. Dictation works without a microphone.',
  },
  err_no_dictionary: { en: 'The word dictionary is not installed on this machine, so the words of this video cannot be counted.' },
  err_not_built: { en: 'This section is not available yet.' },
});

type Tr = (key: string) => string;

const RULES: [RegExp, string][] = [
  [/no default input device|no input device|no microphone/i, 'err_no_microphone'],
  [/dictionary\.db not found/i, 'err_no_dictionary'],
];

// The learner's text for a failure, or null when the failure's own text is the one to show.
export function learnerError(tr: Tr, error: unknown): string | null {
  const text = String(error);
  const rule = RULES.find(([re]) => re.test(text));
  return rule ? tr(rule[1]) : null;
}

// The failure as shown: the learner's text where there is one, else the failure's own.
export const shownError = (tr: Tr, error: unknown): string => learnerError(tr, error) ?? String(error);

// A whole section whose commands this build does not have yet says so, without their names.
export const sectionError = (tr: Tr, error: unknown): string | null =>
  /not available in this build/i.test(String(error)) ? tr('err_not_built') : learnerError(tr, error);
