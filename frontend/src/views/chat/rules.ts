// The AI chat view's pure rules: how an approval request reads on its card.
import type { Approval, ApprovalRequest } from '../../shared/assistant/agentSteps';

export interface ApprovalView {
  // A built-in tool by its name; a connector's tool by its connector and its name there.
  connector: string | null;
  tool: string;
  // A shell command as the line it runs; anything else as its arguments.
  command: string | null;
  detail: string | null;
  // How dangerous the guard judged the call ("destructive", "normal", "read-only"), and why it
  // asks, each reason as the guard gave it.
  severity: string | null;
  reasons: string[];
  // Every threat the guard found in a shell command, most dangerous first, where they say more
  // than the reasons' summary (which names only the first).
  threats: string[];
  // The file a file tool's call really opens, when a link leads there, as the sentence that
  // says so (its catalogue key) and the path it names.
  target: { key: string; path: string } | null;
}

const text = (v: unknown) => (v == null ? '' : typeof v === 'string' ? v : JSON.stringify(v));

function parsedObject(input: unknown): Record<string, unknown> | null {
  if (input && typeof input === 'object' && !Array.isArray(input)) return input as Record<string, unknown>;
  if (typeof input !== 'string') return null;
  try {
    const v = JSON.parse(input);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

// Arguments as indented JSON when they read as an object, else as they came (a long input the
// back end cut no longer parses and is shown as sent).
function argumentsText(input: unknown): string | null {
  if (input == null || input === '') return null;
  const obj = parsedObject(input);
  return obj ? JSON.stringify(obj, null, 2) : text(input);
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((r): r is string => typeof r === 'string' && r.trim() !== '') : []);

function guardFindings(a: Approval): Pick<ApprovalView, 'severity' | 'reasons' | 'threats'> {
  const reasons = texts(a.reasons);
  const threats = texts(a.threats);
  // One threat is the summary itself.
  const same = threats.length === 1 && reasons.includes(threats[0]);
  return { severity: typeof a.severity === 'string' && a.severity ? a.severity : null, reasons, threats: same ? [] : threats };
}

// The severity in words of the interface, with what it means; an unknown label as it came.
export function severityKey(severity: string): string | null {
  switch (severity) {
    case 'destructive':
      return 'ch_severity_destructive';
    case 'normal':
      return 'ch_severity_normal';
    case 'read-only':
      return 'ch_severity_read_only';
    default:
      return null;
  }
}

export type ApprovalButton = { decision: 'allow' | 'deny' | 'always'; filled: boolean };

// The card's buttons in their tab order. For a destructive call Deny comes first and filled. A
// destructive shell command is offered no standing permission: one would not cover it, as the
// guard asks again for every such command. A connector's tool is destructive by its own hint
// alone, which a standing permission does cover: its card keeps "Always allow this tool".
export function approvalButtons(severity: string | null, connector: boolean): ApprovalButton[] {
  if (severity === 'destructive') {
    const buttons: ApprovalButton[] = [
      { decision: 'deny', filled: true },
      { decision: 'allow', filled: false },
    ];
    return connector ? [...buttons, { decision: 'always', filled: false }] : buttons;
  }
  return [
    { decision: 'allow', filled: true },
    { decision: 'deny', filled: false },
    { decision: 'always', filled: false },
  ];
}

// A shell command runs outside the sandbox once allowed; the card says so.
export const runsOutsideSandbox = (a: Approval): boolean => a.tool === 'bash' && !(typeof a.server_id === 'string' && a.server_id);

// `connectorNames`: connector id → the name the learner gave it.
export function approvalView(a: Approval, connectorNames: Record<string, string> = {}): ApprovalView {
  return { ...shownCall(a, connectorNames), ...guardFindings(a), target: linkedTarget(a) };
}

// A read or a write that a link takes elsewhere: which, and whether the link lies in the working
// folder, where a command the learner never saw may have made it.
function linkedTarget(a: Approval): ApprovalView['target'] {
  const t = a.target as Partial<NonNullable<ApprovalRequest['target']>> | null | undefined;
  if (!t || typeof t.path !== 'string' || !t.path) return null;
  const work = t.in_working_folder === true;
  if (a.tool === 'read_file') return { key: work ? 'ch_target_read_work' : 'ch_target_read', path: t.path };
  return { key: work ? 'ch_target_write_work' : 'ch_target_write', path: t.path };
}

function shownCall(a: Approval, connectorNames: Record<string, string>): Omit<ApprovalView, 'severity' | 'reasons' | 'threats' | 'target'> {
  const serverId = typeof a.server_id === 'string' && a.server_id ? a.server_id : null;
  const serverTool = typeof a.tool_name === 'string' && a.tool_name ? a.tool_name : null;
  if (serverId) {
    return { connector: connectorNames[serverId] ?? serverId, tool: serverTool ?? a.tool, command: null, detail: argumentsText(a.input) };
  }
  if (a.tool === 'bash') {
    const obj = parsedObject(a.input);
    if (obj && typeof obj.command === 'string') return { connector: null, tool: a.tool, command: obj.command, detail: null };
  }
  return { connector: null, tool: a.tool, command: null, detail: argumentsText(a.input) };
}

export type ConnectorShown = 'off' | 'connecting' | 'ready' | 'failed';

// What a connector's row says: a switched-off connector is off whatever its last connection
// did, one being connected says so, else the back end's health.
export function connectorShown(row: { enabled: boolean; health: string }, connecting: boolean): ConnectorShown {
  if (!row.enabled) return 'off';
  if (connecting) return 'connecting';
  return row.health === 'failed' ? 'failed' : 'ready';
}

// A failed step's message as the page shows it: a run of blanks inside a line becomes one blank
// (a back-end message may carry a run from how its source was wrapped). Indentation and line
// breaks stay, and so does the output of a step that succeeded, whose spacing is its own.
export const collapsedBlanks = (text: string): string => text.replace(/(\S)[ \t]{2,}(?=\S)/g, '$1 ');
