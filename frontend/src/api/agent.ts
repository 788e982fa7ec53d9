// The assistant agent: its control of the player and the tools it may run without asking.
import type { Invoke } from './call';

export type ToolLevel = 'ask_before' | 'always_allow' | 'never_allow';

export interface ToolPermission {
  tool: string;
  level: string;
  stats?: { prompted?: number; allowed?: number; denied?: number; dismissed?: number; auto_allowed?: number };
  // On the row of bash: its commands cannot be contained here, so its standing permission asks;
  // the cause names what failed (the step, the place it could not make, the system's error).
  no_sandbox?: boolean;
  no_sandbox_cause?: string;
}

// One tool call of an agent turn: its arguments, the start of its result (or why it failed or was
// denied) and whether it succeeded.
export interface ToolLogEntry {
  tool: string;
  input: string;
  output: string;
  ok: boolean;
}

// The reply of an agent turn (claw_orchestrate, llm_agent_chat).
export interface AgentChatReply {
  answer: string;
  thinking: string | null;
  tool_log: ToolLogEntry[];
}

export function agentClient(call: Invoke) {
  return {
    // Where a seek the agent asked for landed, or why it could not be done.
    agentPlayerAck: (a: { requestId: unknown } & ({ ok: true; landedSecs: number } | { ok: false; reason: string })) =>
      call<null>('agent_player_ack', a),
    // Runs one agent turn; its tool calls come as "orchestrate:step" and "orchestrate:approval".
    clawOrchestrate: (a: { messages: { role: string; content: string }[]; maxTokens?: number }) =>
      call<AgentChatReply>('claw_orchestrate', a),
    // `remember` only together with an approval.
    clawToolDecision: (a: { callId: string; approved: boolean; remember: boolean }) => call<null>('claw_tool_decision', a),
    toolPermissionsList: () => call<ToolPermission[]>('tool_permissions_list', {}),
    toolPermissionsSet: (a: { tool: string; level: string }) => call<null>('tool_permissions_set', a),
  };
}
