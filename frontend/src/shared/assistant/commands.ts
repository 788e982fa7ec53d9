// The panel's slash commands: a message starting with "/" is a command named by its first word.
import { t } from '../../i18n/t';
import type { UiLang } from '../../i18n/languages';
import './messages';

// Each command with the message key of its description.
export const PANEL_COMMANDS: [string, string][] = [
  ['/clear', 'as_cmd_clear'],
  ['/help', 'as_cmd_help'],
];

export type CommandOutcome = { kind: 'clear' } | { kind: 'answer'; text: string } | null;

const commandList = (lang: UiLang) => PANEL_COMMANDS.map(([c, d]) => `${c} — ${t(lang, d)}`).join('\n');

// Answers null for a text that is not a command; the answer is in `lang`.
export function panelCommand(text: string, lang: UiLang = 'en'): CommandOutcome {
  const trimmed = text.trim();
  if (!trimmed.startsWith('/')) return null;
  const name = trimmed.split(/\s+/)[0];
  if (name === '/clear') return { kind: 'clear' };
  if (name === '/help') return { kind: 'answer', text: commandList(lang) };
  return { kind: 'answer', text: `${t(lang, 'as_cmd_unknown', { name })}\n\n${t(lang, 'as_cmd_available')}\n${commandList(lang)}` };
}
