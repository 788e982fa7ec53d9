// "New card": word, sentence, note, deck, card type and an optional picture or clip.
import { useState } from 'react';
import { useT } from '../../../i18n/useT';
import type { StoredMedia } from '../cardMedia';
import { useDecksAndTypes } from '../cardLists';
import { DeckSelect } from '../DeckSelect';
import { MediaPicker } from '../MediaPicker';
import { api } from '../../../api';
import '../cardMessages';
import '../messages';

export function NewCardForm({ onClose }: { onClose: (added: boolean) => void }) {
  const tr = useT();
  const { decks, types } = useDecksAndTypes();
  const [word, setWord] = useState('');
  const [sentence, setSentence] = useState('');
  const [note, setNote] = useState('');
  const [deckId, setDeckId] = useState('');
  const [cardTypeId, setCardTypeId] = useState('');
  const [media, setMedia] = useState<StoredMedia | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    if (!word.trim()) {
      setError(tr('vs_nc_word_missing'));
      return;
    }
    setBusy(true);
    try {
      await api.vocabulary.vocabAddManualCard({
        targetWord: word.trim(),
        sentence,
        userNote: note,
        deckId: deckId || null,
        cardTypeId: cardTypeId || null,
        mediaFile: media?.file ?? null,
        mediaKind: media?.kind ?? null,
      });
      onClose(true);
    } catch (e) {
      setError(tr('vs_nc_failed', { error: String(e) }));
      setBusy(false);
    }
  };
  return (
    <form
      className="vstudy-newcard"
      data-testid="new-card-form"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <label>
        <span>{tr('vs_nc_word')}</span>
        <input data-testid="new-card-word" value={word} onChange={(e) => setWord(e.target.value)} autoFocus />
      </label>
      <label>
        <span>{tr('vs_nc_sentence')}</span>
        <input data-testid="new-card-sentence" value={sentence} onChange={(e) => setSentence(e.target.value)} />
      </label>
      <label>
        <span>{tr('vs_nc_note')}</span>
        <textarea data-testid="new-card-note" value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      <div className="vstudy-row">
        <label className="vc-filter">
          <span>{tr('vc_nc_deck')}</span>
          <DeckSelect decks={decks} value={deckId} onChange={setDeckId} testId="new-card-deck" />
        </label>
        <label className="vc-filter">
          <span>{tr('vc_nc_card_type')}</span>
          <select data-testid="new-card-type" value={cardTypeId} onChange={(e) => setCardTypeId(e.target.value)}>
            <option value="">{tr('vc_nc_default_type')}</option>
            {types.map((t) => (
              <option key={t.id} value={t.id}>
                {t.name}
              </option>
            ))}
          </select>
        </label>
      </div>
      <MediaPicker value={media} onChange={setMedia} testId="new-card-media" />
      {error && (
        <p className="vstudy-error" role="alert" data-testid="new-card-error">
          {error}
        </p>
      )}
      <div className="vstudy-row">
        <button type="submit" className="primary" data-testid="new-card-save" disabled={busy}>
          {tr('vs_nc_save')}
        </button>
        <button type="button" onClick={() => onClose(false)}>
          {tr('vs_nc_cancel')}
        </button>
      </div>
    </form>
  );
}
