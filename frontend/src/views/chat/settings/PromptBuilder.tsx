// The Prompt Builder: a short conversation with the model about the assistant the learner wants,
// the areas it covers so far, and, once three are covered, the conversion into a system prompt
// that the learner reviews, edits and keeps as a template.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../../api';
import type { ProModeConfig } from '../../../api/llm';
import { useT } from '../../../i18n/useT';
import { splitThinking } from '../../../shared/assistant/thinking';
import { sendOnEnter } from '../../assistant';
import {
  BUILDER_AREAS,
  BUILDER_COACH_SYSTEM,
  BUILDER_CONVERT_SYSTEM,
  builderTranscript,
  coveredAreas,
  learnerText,
  MIN_AREAS,
  parseBuiltPrompt,
  type BuilderTurn,
  type ParseStatus,
} from './promptRules';

const FALLBACK: ProModeConfig = { coach_temperature: 0.7, coach_max_tokens: 400, convert_temperature: 0.5, convert_max_tokens: 1500 };

export function PromptBuilder({ onSave }: { onSave: (name: string, content: string) => void }) {
  const tr = useT();
  const opening: BuilderTurn = { role: 'assistant', content: tr('ais_builder_intro') };
  const [turns, setTurns] = useState<BuilderTurn[]>([opening]);
  const [draft, setDraft] = useState('');
  const [busy, setBusy] = useState<'coach' | 'convert' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [result, setResult] = useState<{ status: ParseStatus; text: string } | null>(null);
  const [name, setName] = useState('');
  const [saved, setSaved] = useState(false);
  const config = useRef<Promise<ProModeConfig> | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  // A new result opens below the conversation: it is brought into view and its name takes the
  // focus, ready for the learner to type.
  const converted = result != null;
  useEffect(() => {
    if (!converted) return;
    nameField.current?.closest('form')?.scrollIntoView?.({ block: 'nearest' });
    nameField.current?.focus({ preventScroll: true });
  }, [converted]);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  // The model's settings are asked once; without them the builder still works on defaults.
  const settings = () => (config.current ??= api.llm.llmProModeConfig().then((c) => ({ ...FALLBACK, ...c }), () => FALLBACK));

  const withDraft = (): BuilderTurn[] => (draft.trim() ? [...turns, { role: 'user', content: draft.trim() }] : turns);
  const areas = coveredAreas(learnerText(withDraft()));

  async function ask(system: string, text: BuilderTurn[] | string, which: 'coach' | 'convert') {
    const c = await settings();
    const messages = typeof text === 'string' ? [{ role: 'user', content: text }] : text.map((t) => ({ role: t.role, content: t.content }));
    const reply = await api.llm.llmChat({
      messages: [{ role: 'system', content: system }, ...messages],
      maxTokens: which === 'coach' ? c.coach_max_tokens : c.convert_max_tokens,
      temperature: which === 'coach' ? c.coach_temperature : c.convert_temperature,
    });
    return splitThinking(String(reply?.answer ?? '')).answer.trim();
  }

  async function send() {
    const text = draft.trim();
    if (!text || busy) return;
    const next = withDraft();
    setTurns(next);
    setDraft('');
    setError(null);
    setBusy('coach');
    try {
      const answer = await ask(BUILDER_COACH_SYSTEM, next, 'coach');
      if (live.current) setTurns((list) => [...list, { role: 'assistant', content: answer }]);
    } catch (e) {
      if (live.current) setError(String(e));
    } finally {
      if (live.current) setBusy(null);
    }
  }

  async function convert() {
    if (busy || areas.length < MIN_AREAS) return;
    const all = withDraft();
    setTurns(all);
    setDraft('');
    setError(null);
    setSaved(false);
    setBusy('convert');
    try {
      const answer = await ask(BUILDER_CONVERT_SYSTEM, builderTranscript(all), 'convert');
      if (live.current) setResult(parseBuiltPrompt(answer));
    } catch (e) {
      if (live.current) setError(String(e));
    } finally {
      if (live.current) setBusy(null);
    }
  }

  return (
    <section className="ais-builder" data-testid="ais-builder" aria-busy={busy != null}>
      <h3>{tr('ais_builder')}</h3>
      <ol className="ais-builder-turns" data-testid="ais-builder-turns">
        {turns.map((t, i) => (
          <li key={i} className={t.role} data-testid={`ais-builder-${t.role}`}>
            {t.content}
          </li>
        ))}
        {busy === 'coach' && (
          <li className="assistant" role="status">
            {tr('ais_builder_thinking')}
          </li>
        )}
      </ol>
      <div className="ais-row">
        <textarea
          rows={3}
          data-testid="ais-builder-input"
          aria-label={tr('ais_builder_reply')}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={sendOnEnter(() => void send())}
        />
        <button type="button" data-testid="ais-builder-send" disabled={busy != null || !draft.trim()} onClick={() => void send()}>
          {tr('ais_builder_send')}
        </button>
      </div>
      <ul className="ais-areas" aria-label={tr('ais_builder_areas')}>
        {BUILDER_AREAS.map((a) => (
          <li key={a} data-testid="ais-builder-area" data-covered={areas.includes(a)}>
            {areas.includes(a) ? '✓ ' : ''}
            {tr(`ais_builder_area_${a.toLowerCase()}`)}
          </li>
        ))}
      </ul>
      {error && (
        <p className="error" role="alert" data-testid="ais-builder-error">
          {error}
        </p>
      )}
      <button
        type="button"
        data-testid="ais-builder-convert"
        disabled={busy != null || areas.length < MIN_AREAS}
        title={areas.length < MIN_AREAS ? tr('ais_builder_need') : undefined}
        onClick={() => void convert()}
      >
        {busy === 'convert' ? tr('ais_builder_converting') : tr('ais_builder_convert')}
      </button>
      {areas.length < MIN_AREAS && <p className="ais-hint">{tr('ais_builder_need')}</p>}
      {result && (
        <form
          className="ais-form"
          data-testid="ais-builder-result-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (!name.trim() || !result.text.trim()) return;
            onSave(name.trim(), result.text.trim());
            setSaved(true);
          }}
        >
          {result.status !== 'clean' && (
            <p className="ais-hint" role="status" data-testid="ais-builder-parse" data-status={result.status}>
              {result.status === 'partial' ? tr('ais_builder_partial') : tr('ais_builder_failed')}
            </p>
          )}
          <label>
            {tr('ais_prompt_content')}{' '}
            <textarea rows={8} data-testid="ais-builder-result" value={result.text} onChange={(e) => (setResult({ ...result, text: e.target.value }), setSaved(false))} />
          </label>
          <label>
            {tr('ais_prompt_name')} <input ref={nameField} data-testid="ais-builder-name" value={name} onChange={(e) => (setName(e.target.value), setSaved(false))} />
          </label>
          <button type="submit" data-testid="ais-builder-save" disabled={!name.trim() || !result.text.trim()}>
            {tr('ais_builder_save')}
          </button>
          {saved && (
            <span role="status" data-testid="ais-builder-saved">
              {tr('ais_builder_saved')}
            </span>
          )}
        </form>
      )}
    </section>
  );
}
