// The deck chooser the new-card form and both card editors share: the default deck first, then
// the learner's decks.
import { useT } from '../../i18n/useT';
import type { DeckInfo } from './cardLists';
import './cardMessages';

interface Props {
  decks: readonly DeckInfo[];
  value: string;
  onChange(deckId: string): void;
  testId: string;
}

export function DeckSelect({ decks, value, onChange, testId }: Props) {
  const tr = useT();
  return (
    <select data-testid={testId} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">{tr('vc_nc_default_deck')}</option>
      {decks.map((d) => (
        <option key={d.id} value={d.id}>
          {d.name}
        </option>
      ))}
    </select>
  );
}
