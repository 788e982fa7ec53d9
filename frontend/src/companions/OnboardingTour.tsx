// The onboarding tour: shown at mount until the learner closed it once, and again from its first
// step whenever the page asks for it ("onboarding:replay"). Closing it by "Get started", "Skip"
// or Escape marks it seen. `TourPanel` is the panel itself, for any guide told in steps.
import { useEffect, useState } from 'react';
import { Modal } from '../shared/Modal';
import { onPageEvent, TOUR_REPLAY_EVENT } from '../bridge/event';
import { useT } from '../i18n/useT';
import { Bell, Cards, ChatCircle, EnvelopeSimple, FilmSlate, MagnifyingGlass, Microphone, Repeat, Subtitles, Waveform, type Icon } from '../icons';
import { browserStorage } from '../store/storage';
import { useModelSetupSettled } from './firstRun';
import { TOUR_SEEN_KEY, TOUR_STEPS, type TourArt, type TourStep } from './tour';
import './messages';

const ART: Record<TourArt, Icon> = {
  speech: Microphone,
  media: FilmSlate,
  subtitles: Subtitles,
  repeat: Waveform,
  loop: Repeat,
  cards: Cards,
  search: MagnifyingGlass,
  bell: Bell,
  chat: ChatCircle,
  mail: EnvelopeSimple,
};

interface PanelProps {
  steps: readonly TourStep[];
  label: string;
  onClose: () => void;
  testId?: string;
  start?: number;
}

export function TourPanel({ steps, label, onClose, testId = 'tour', start = 0 }: PanelProps) {
  const tr = useT();
  const [at, setAt] = useState(start);
  const step = steps[Math.min(at, steps.length - 1)];
  const last = at >= steps.length - 1;
  const Art = ART[step.art];
  return (
    <Modal onClose={onClose} label={label} className="tour" testId={testId} closeOnBackdrop={false}>
      <div className="tour-art" aria-hidden="true">
        <Art size={48} weight="duotone" />
      </div>
      <h2 data-testid={`${testId}-title`}>{tr(step.title)}</h2>
      <p>{tr(step.body)}</p>
      {step.numbered && (
        <ol className="tour-numbered">
          {step.numbered.map((k) => (
            <li key={k}>{tr(k)}</li>
          ))}
        </ol>
      )}
      {step.hints.length > 0 && (
        <ul className="tour-hints">
          {step.hints.map((h) => (
            <li key={h.label}>
              {h.keys.map((k) => (
                <kbd key={k}>{k}</kbd>
              ))}
              <span>{tr(h.label)}</span>
            </li>
          ))}
        </ul>
      )}
      <ol className="tour-dots" aria-label={tr('ob_progress', { n: at + 1, total: steps.length })}>
        {steps.map((s, i) => (
          <li key={s.title} className={i === at ? 'current' : undefined} />
        ))}
      </ol>
      <div className="dialog-actions">
        <button type="button" className="link" onClick={onClose} data-testid={`${testId}-skip`}>
          {tr('ob_skip')}
        </button>
        {at > 0 && (
          <button type="button" onClick={() => setAt(at - 1)} data-testid={`${testId}-back`}>
            {tr('ob_back')}
          </button>
        )}
        <button
          type="button"
          className="primary"
          onClick={() => (last ? onClose() : setAt(at + 1))}
          data-testid={`${testId}-next`}
        >
          {last ? tr('ob_get_started') : tr('ob_next')}
        </button>
      </div>
    </Modal>
  );
}

function seen(): boolean {
  return browserStorage().getItem(TOUR_SEEN_KEY) != null;
}

export function OnboardingTour() {
  const tr = useT();
  // Decided in the first render, so the tour is there in the same paint as the frame.
  const [run, setRun] = useState(() => (seen() ? 0 : 1));
  useEffect(() => {
    // Each replay is a new run: the panel starts again at its first step.
    return onPageEvent(TOUR_REPLAY_EVENT, () => setRun((n) => Math.abs(n) + 1));
  }, []);
  const setupSettled = useModelSetupSettled();
  if (run <= 0 || !setupSettled) return null;
  const close = () => {
    browserStorage().setItem(TOUR_SEEN_KEY, '1');
    setRun((n) => -n);
  };
  return <TourPanel key={run} steps={TOUR_STEPS} label={tr('ob_label')} onClose={close} testId="tour" />;
}
