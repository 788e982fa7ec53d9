export function SubtitlePanel() {
  return <aside className="subtitle-panel" data-testid="view-subtitle-panel" />;
}
