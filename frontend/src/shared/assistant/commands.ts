// The panel's slash commands: a message starting with "/" is a command named by its first word.

export const PANEL_COMMANDS: [string, string][] = [
  ['/clear', 'Clear chat history'],
  ['/help', 'List available commands'],
];

export type CommandOutcome = { kind: 'clear' } | { kind: 'answer'; text: string } | null;

const commandList = () => PANEL_COMMANDS.map(([c, d]) => `${c} — ${d}`).join('\n');

// Answers null for a text that is not a command.
export function panelCommand(text: string): CommandOutcome {
  const trimmed = text.trim();
  if (!trimmed.startsWith('/')) return null;
  const name = trimmed.split(/\s+/)[0];
  if (name === '/clear') return { kind: 'clear' };
  if (name === '/help') return { kind: 'answer', text: commandList() };
  return { kind: 'answer', text: `Unknown command: ${name}\n\nAvailable commands:\n${commandList()}` };
}
