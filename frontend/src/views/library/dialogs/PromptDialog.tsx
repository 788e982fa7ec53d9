// A dialog that asks for one line of text.
import { useCallback, useState } from 'react';
import { Modal } from '../../../shared/Modal';
import { useT } from '../../../i18n/useT';

export interface PromptRequest {
  title: string;
  label: string;
  value?: string;
  confirmLabel: string;
}

interface Pending extends PromptRequest {
  resolve: (value: string | null) => void;
}

function PromptModal({ req, onDone }: { req: Pending; onDone: (v: string | null) => void }) {
  const tr = useT();
  const [value, setValue] = useState(req.value ?? '');
  return (
    <Modal label={req.title} onClose={() => onDone(null)} testId="prompt-dialog">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          onDone(value);
        }}
      >
        <h2>{req.title}</h2>
        <input
          type="text"
          aria-label={req.label}
          value={value}
          onChange={(e) => setValue(e.target.value)}
          onFocus={(e) => e.target.select()}
          className="prompt-input"
          data-testid="prompt-input"
        />
        <div className="dialog-buttons">
          <button type="button" onClick={() => onDone(null)}>
            {tr('cancel')}
          </button>
          <button type="submit" className="primary" data-testid="prompt-confirm">
            {req.confirmLabel}
          </button>
        </div>
      </form>
    </Modal>
  );
}

// The element to render and the function that asks; the answer is null when cancelled.
export function usePrompt() {
  const [req, setReq] = useState<Pending | null>(null);
  const prompt = useCallback((o: PromptRequest) => new Promise<string | null>((resolve) => setReq({ ...o, resolve })), []);
  const element = req ? (
    <PromptModal
      req={req}
      onDone={(v) => {
        setReq(null);
        req.resolve(v);
      }}
    />
  ) : null;
  return [element, prompt] as const;
}
