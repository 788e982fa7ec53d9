import { useT } from '../i18n/useT';

// A view whose own module has not been built yet shows its title only.
export function ViewPlaceholder({ titleKey, testId }: { titleKey: string; testId: string }) {
  const tr = useT();
  return (
    <section className="view view-placeholder" data-testid={testId}>
      <h1 className="view-title">{tr(titleKey)}</h1>
    </section>
  );
}
