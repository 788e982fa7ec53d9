// The steps of an agent turn: live while it runs (with how long each has been running, headed
// "Waiting for you" while the agent waits for the learner), folded under "Tools used" after.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import { elapsedLabel, type MemoryStatus } from '../../shared/assistant/chatText';
import { modelMissingText } from '../../shared/assistant/memoryModel';
import type { AgentStep, Approval } from '../../shared/assistant/agentSteps';
import { approvalButtons, approvalView, collapsedBlanks, runsOutsideSandbox, severityKey } from './rules';

const ICONS: Record<string, string> = {
  bash: '⌨', read_file: '📄', write_file: '✎', web_search: '🔎', web_fetch: '🌐', web_crawl: '🕸', search_library: '📚',
  list_videos: '🎞', find_in_video: '🔍', get_transcript: '📝', play_at: '▶', set_sections: '§', use_skill: '🧩', save_skill: '🧩',
  update_skill: '🧩', create_vocab_cards: '🃏', create_study_note: '🗒', save_artifact: '💾', learner_stats: '📈',
  due_review_counts: '⏰', list_schedules: '🗓', create_schedule: '🗓', pause_schedule: '⏸', delete_schedule: '🗑', memory: '🧠',
};

export const toolIcon = (tool: string) => ICONS[tool] ?? (tool.startsWith('mcp__') ? '🔌' : '🛠');

const detail = (v: unknown) => (v == null ? '' : typeof v === 'string' ? v : JSON.stringify(v));

interface StepView {
  tool: string;
  input: unknown;
  output?: unknown;
  state: 'ok' | 'err' | 'run';
  startedAt?: number;
}

function StepRow({ step, index, now }: { step: StepView; index: number; now: number }) {
  const lang = useApp((s) => s.uiLang);
  const elapsed = step.state === 'run' && step.startedAt != null ? elapsedLabel(now - step.startedAt, lang) : null;
  return (
    <li className={`tool-step state-${step.state}`} data-testid="tool-step" data-state={step.state} style={{ animationDelay: `${Math.min(index, 3) * 80}ms` }}>
      <span className="tool-icon" aria-hidden="true">{toolIcon(step.tool)}</span>
      <span className="tool-name">{step.tool}</span>
      {step.input != null && <span className="tool-detail">{detail(step.input).slice(0, 200)}</span>}
      {elapsed && <span className="tool-elapsed" data-testid="tool-elapsed">{elapsed}</span>}
      <span className="tool-state">{step.state}</span>
      {step.output != null && step.state !== 'run' && (
        <pre className="tool-output">{step.state === 'err' ? collapsedBlanks(detail(step.output).slice(0, 2000)) : detail(step.output).slice(0, 2000)}</pre>
      )}
    </li>
  );
}

export function LiveSteps({ steps, waiting }: { steps: AgentStep[]; waiting: boolean }) {
  const tr = useT();
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(timer);
  }, []);
  if (!steps.length && !waiting) return null;
  return (
    <div className="tool-steps live" data-testid="live-steps">
      <div className="tool-steps-head" data-testid="live-steps-head">{waiting ? tr('as_waiting_for_you') : tr('as_tools_used')}</div>
      <ol>
        {steps.map((s, i) => (
          <StepRow key={i} index={i} now={now} step={{ tool: s.tool, input: s.input, output: s.output, startedAt: s.startedAt, state: s.done ? (s.ok ? 'ok' : 'err') : 'run' }} />
        ))}
      </ol>
    </div>
  );
}

export function FoldedSteps({ log, memory }: { log: unknown[] | null | undefined; memory?: MemoryStatus | null }) {
  const tr = useT();
  const steps: StepView[] = [];
  if (memory)
    steps.push({
      tool: 'memory',
      input: memory.kind === 'used' ? `memories ${memory.count}` : memory.kind === 'empty' ? 'no relevant memory' : 'memory search failed',
      // The lasting cause of a failure says where to get what is missing.
      output: memory.kind === 'error' && memory.noModel ? modelMissingText(tr) : undefined,
      state: memory.kind === 'error' ? 'err' : 'ok',
    });
  for (const raw of Array.isArray(log) ? log : []) {
    const e = (raw ?? {}) as Record<string, unknown>;
    steps.push({ tool: String(e.tool ?? ''), input: e.input, output: e.output, state: e.ok === false ? 'err' : 'ok' });
  }
  if (!steps.length) return null;
  return (
    <details className="tool-steps folded" data-testid="tools-used">
      <summary>{tr('as_tools_used')}</summary>
      <ol>
        {steps.map((s, i) => (
          <StepRow key={i} index={i} now={0} step={s} />
        ))}
      </ol>
    </details>
  );
}

// What the guard found about a call, one line each: its reasons, or the threats it matched.
function GuardList({ kind, items, label }: { kind: 'reason' | 'threat'; items: string[]; label: string }) {
  if (items.length === 0) return null;
  return (
    <ul className={`approval-${kind}s`} data-testid={`approval-${kind}s`} aria-label={label}>
      {items.map((r, i) => (
        <li key={i} data-testid={`approval-${kind}`}>
          {r}
        </li>
      ))}
    </ul>
  );
}

// Takes the focus when it appears, so that a keyboard user answers it at once: on the first
// button, which for a call the guard judged destructive is Deny, so that a reflex Enter does not
// run it.
export function ApprovalCard({
  approval,
  connectorNames,
  onDecide,
}: {
  approval: Approval;
  connectorNames?: Record<string, string>;
  onDecide: (approved: boolean, remember: boolean) => void;
}) {
  const tr = useT();
  const view = approvalView(approval, connectorNames);
  const first = useRef<HTMLButtonElement>(null);
  const destructive = view.severity === 'destructive';
  useEffect(() => {
    first.current?.focus();
  }, [destructive]);
  const title = view.connector ? tr('ch_connector_tool', { connector: view.connector, tool: view.tool }) : view.tool;
  const severityWords = view.severity ? (severityKey(view.severity) ? tr(severityKey(view.severity)!) : view.severity) : null;
  const label = { allow: 'ch_allow', deny: 'ch_deny', always: 'ch_always_allow' } as const;
  const decide = { allow: () => onDecide(true, false), deny: () => onDecide(false, false), always: () => onDecide(true, true) };
  return (
    <div
      className={`approval-card${destructive ? ' destructive' : ''}`}
      role="group"
      aria-label={title}
      data-testid="approval-card"
      data-call-id={approval.callId}
      data-severity={view.severity ?? undefined}
    >
      <div className="approval-tool" data-testid="approval-tool">
        <span aria-hidden="true">{toolIcon(approval.tool)}</span>{' '}
        {view.connector ? (
          <>
            <span className="approval-connector" data-testid="approval-connector">
              {view.connector}
            </span>{' '}
            · <span data-testid="approval-tool-name">{view.tool}</span>
          </>
        ) : (
          <span data-testid="approval-tool-name">{view.tool}</span>
        )}
      </div>
      {(severityWords || view.reasons.length > 0) && (
        <div className="approval-guard" data-testid="approval-guard">
          {severityWords && (
            <div className="approval-severity" data-testid="approval-severity">
              {destructive && <span aria-hidden="true">⚠ </span>}
              {severityWords}
            </div>
          )}
          <GuardList kind="reason" items={view.reasons} label={tr('ch_reasons')} />
          <GuardList kind="threat" items={view.threats} label={tr('ch_threats')} />
        </div>
      )}
      {view.target && (
        <p className="approval-target" data-testid="approval-target">
          {tr(view.target.key, { path: view.target.path })}
        </p>
      )}
      {view.command != null && (
        <pre className="approval-command" data-testid="approval-command" aria-label={tr('ch_command')}>
          <code>{view.command}</code>
        </pre>
      )}
      {view.detail != null && (
        <pre className="approval-input" data-testid="approval-input">
          {view.detail.slice(0, 4000)}
        </pre>
      )}
      {runsOutsideSandbox(approval) && (
        <p className="approval-sandbox" data-testid="approval-sandbox">
          {tr('ch_outside_sandbox')}
        </p>
      )}
      <div className="approval-actions">
        {approvalButtons(view.severity, view.connector != null).map((b, i) => (
          <button
            key={b.decision}
            ref={i === 0 ? first : undefined}
            type="button"
            className={b.filled ? 'primary' : undefined}
            data-testid={`approval-${b.decision}`}
            onClick={decide[b.decision]}
          >
            {tr(label[b.decision])}
          </button>
        ))}
      </div>
    </div>
  );
}
