export function AgentFeedbackView() {
  return <section className="agent-feedback" data-testid="view-agent-feedback" />;
}
