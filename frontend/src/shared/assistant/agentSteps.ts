// The agent turn's live steps ("orchestrate:step") and the tool calls waiting for the learner's
// decision ("orchestrate:approval").

export interface AgentStep {
  tool: string;
  input: unknown;
  output?: unknown;
  ok?: boolean;
  done: boolean;
  startedAt: number;
  endedAt?: number;
}

// The payload of "orchestrate:approval", with exactly the keys the back end writes.
export interface ApprovalRequest {
  call_id: string;
  tool: string;
  input: string;
  severity: string;
  server_id: string | null;
  tool_name: string | null;
  capabilities: string[];
  reasons: string[];
  threats: string[];
  // Where a file tool's call opens its file when a link takes it elsewhere than its path says.
  target: { path: string; in_working_folder: boolean } | null;
}

// A request as the page keeps it: by its call id, every other key as it came, read with care.
export interface Approval {
  callId: string;
  tool: string;
  input: unknown;
  [k: string]: unknown;
}

// A step that starts is added; one that ends completes the latest unfinished step of its tool.
export function applyStep(steps: AgentStep[], ev: Record<string, unknown>, now: number): AgentStep[] {
  const tool = String(ev.tool ?? '');
  if (!ev.done) return [...steps, { tool, input: ev.input, done: false, startedAt: now }];
  for (let i = steps.length - 1; i >= 0; i--) {
    if (steps[i].tool === tool && !steps[i].done) {
      const next = [...steps];
      next[i] = { ...steps[i], done: true, output: ev.output, ok: !!ev.ok, endedAt: now };
      return next;
    }
  }
  return [...steps, { tool, input: ev.input, output: ev.output, ok: !!ev.ok, done: true, startedAt: now, endedAt: now }];
}

// One request per call id: a repeated event for a call already listed changes nothing.
export function addApproval(list: Approval[], payload: unknown): Approval[] {
  const p = (payload ?? {}) as Partial<ApprovalRequest> & Record<string, unknown>;
  const callId = p.call_id ?? p.callId;
  if (typeof callId !== 'string' && typeof callId !== 'number') return list;
  const id = String(callId);
  if (list.some((a) => a.callId === id)) return list;
  return [...list, { ...p, callId: id, tool: String(p.tool ?? p.name ?? ''), input: p.input ?? p.args ?? null }];
}
