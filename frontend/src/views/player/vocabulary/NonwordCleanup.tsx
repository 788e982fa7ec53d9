// "Clean up names/non-words with AI": the words still to learn go to the language model, its
// picks are shown for review (all ticked), and the ticked ones are excluded at once.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../../i18n/useT';
import { nonwordLemmas, nonwordPicks, type WordRef } from './rules';
import { api } from '../../../api';
import './messages';

const key = (w: WordRef) => `${w.lemma}|${w.pos ?? ''}`;

export function NonwordCleanup({ videoId, toLearn, onChanged }: { videoId: number; toLearn: readonly WordRef[]; onChanged(): Promise<void> | void }) {
  const tt = useT();
  const [busy, setBusy] = useState(false);
  const [picks, setPicks] = useState<WordRef[] | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [message, setMessage] = useState<{ text: string; error: boolean } | null>(null);
  const media = useRef(videoId);
  media.current = videoId;

  // A review belongs to the media it was asked for.
  useEffect(() => {
    setPicks(null);
    setMessage(null);
    setBusy(false);
  }, [videoId]);

  const run = async () => {
    const lemmas = nonwordLemmas(toLearn);
    if (lemmas.length === 0 || busy) return;
    const asked = videoId;
    setBusy(true);
    setMessage(null);
    setPicks(null);
    try {
      const answer = await api.vocabulary.vocabClassifyNonwords({ lemmas });
      if (media.current !== asked) return;
      const found = nonwordPicks(toLearn, answer);
      if (found.length === 0) setMessage({ text: tt('va_cleanup_none'), error: false });
      else {
        setPicks(found);
        setTicked(new Set(found.map(key)));
        setMessage({ text: tt('va_cleanup_found', { n: found.length }, found.length), error: false });
      }
    } catch (e) {
      if (media.current === asked) setMessage({ text: tt('va_cleanup_failed', { error: String(e) }), error: true });
    } finally {
      if (media.current === asked) setBusy(false);
    }
  };

  const apply = async () => {
    const words = (picks ?? []).filter((w) => ticked.has(key(w))).map((w) => ({ lemma: w.lemma, pos: w.pos ?? null }));
    if (words.length === 0) return;
    setBusy(true);
    try {
      await api.lexicon.vocabMarkWordsBulk({ words, mark: 'excluded' });
      setPicks(null);
      setMessage({ text: tt('va_cleanup_applied', { n: words.length }, words.length), error: false });
      await onChanged();
    } catch (e) {
      setMessage({ text: tt('va_cleanup_apply_failed', { error: String(e) }), error: true });
    }
    setBusy(false);
  };

  const n = picks ? picks.filter((w) => ticked.has(key(w))).length : 0;
  return (
    <div data-testid="va-cleanup">
      <button type="button" data-testid="va-cleanup-run" disabled={busy || toLearn.length === 0} onClick={() => void run()}>
        {tt('va_cleanup')}
      </button>
      {busy && !picks && (
        <p className="muted" data-testid="va-cleanup-busy">
          {tt('va_cleanup_busy')}
        </p>
      )}
      {message && (
        <p className={message.error ? 'error' : 'muted'} role={message.error ? 'alert' : undefined} data-testid="va-cleanup-message" style={{ overflowWrap: 'anywhere' }}>
          {message.text}
        </p>
      )}
      {picks && (
        <div data-testid="va-cleanup-review">
          <ul style={{ listStyle: 'none', padding: 0 }}>
            {picks.map((w) => (
              <li key={key(w)}>
                <label>
                  <input
                    type="checkbox"
                    data-testid={`va-cleanup-pick-${w.lemma}`}
                    checked={ticked.has(key(w))}
                    onChange={(e) => {
                      const next = new Set(ticked);
                      if (e.target.checked) next.add(key(w));
                      else next.delete(key(w));
                      setTicked(next);
                    }}
                  />{' '}
                  {w.lemma}
                  {w.pos ? <span className="muted"> {w.pos}</span> : null}
                </label>
              </li>
            ))}
          </ul>
          <div style={{ display: 'flex', gap: '0.3em' }}>
            <button type="button" data-testid="va-cleanup-apply" disabled={busy || n === 0} onClick={() => void apply()}>
              {tt('va_cleanup_apply', { n }, n)}
            </button>
            <button
              type="button"
              onClick={() => {
                setPicks(null);
                setMessage(null);
              }}
            >
              {tt('va_cleanup_dismiss')}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
