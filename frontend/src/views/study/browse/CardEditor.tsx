// "Edit card": the front (word, sentence, note, picture or clip), the back (the written answer,
// read only, and the pronunciation per accent) and the organisation (deck and tags). Only what
// changed is saved; leaving with unsaved changes asks first.
import { useEffect, useMemo, useRef, useState } from 'react';
import { openDialog } from '../../../bridge/shell';
import { ask, confirmAction } from '../../../shared/confirm';
import { Modal } from '../../../shared/Modal';
import { notify } from '../../../store';
import { useT } from '../../../i18n/useT';
import type { MediaKind, StoredMedia } from '../cardMedia';
import { parseTags, useDecksAndTypes } from '../cardLists';
import { DeckSelect } from '../DeckSelect';
import { MediaPicker } from '../MediaPicker';
import { useCardAudioRecorder, type RecordPhase } from './cardAudioRecorder';
import { answerText } from '../session';
import { api, type Api } from '../../../api';
import { useBusyWork } from '../../../shared/useBusyWork';
import '../cardMessages';

type Tab = 'front' | 'back' | 'organize';
const TABS: Tab[] = ['front', 'back', 'organize'];

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export interface EditorFields {
  word: string;
  sentence: string;
  note: string;
  ipaUs: string;
  ipaUk: string;
  media: StoredMedia | null;
  deckId: string;
  tags: string;
  // One reading a line: "part of speech: form".
  grammar: string;
}

export interface GrammarReading {
  pos: string;
  form: string;
}

export function grammarText(v: unknown): string {
  if (!Array.isArray(v)) return '';
  return v
    .filter((r): r is Record<string, unknown> => !!r && typeof r === 'object')
    .map((r) => `${str(r.pos)}: ${str(r.form)}`)
    .join('\n');
}

// Lines of "pos: form"; a line without a colon is a form of no stated part of speech; blank
// lines are dropped.
export function parseGrammar(text: string): GrammarReading[] {
  return text
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean)
    .map((l) => {
      const at = l.indexOf(':');
      return at < 0 ? { pos: '', form: l } : { pos: l.slice(0, at).trim(), form: l.slice(at + 1).trim() };
    });
}

export function fieldsOf(card: Record<string, unknown>): EditorFields {
  const kind = card.mediaKind === 'image' || card.mediaKind === 'video' ? (card.mediaKind as MediaKind) : null;
  const path = str(card.mediaPath);
  return {
    word: str(card.targetWord),
    sentence: str(card.sentence),
    note: str(card.userNote),
    ipaUs: str(card.ipaUs),
    ipaUk: str(card.ipaUk),
    media: kind && path ? { file: path.split(/[\\/]/).pop() ?? path, path, kind } : null,
    deckId: str(card.deckId),
    tags: (Array.isArray(card.tags) ? card.tags.filter((t): t is string => typeof t === 'string') : []).join(', '),
    grammar: grammarText(card.grammar),
  };
}

type Vocab = Api['vocabulary'];
type Args<K extends keyof Vocab> = Parameters<Vocab[K]>[0];

// One change a save sends, named by its command.
type CardSave =
  | { name: 'vocab_update_card'; args: Args<'vocabUpdateCard'> }
  | { name: 'vocab_set_card_ipa'; args: Args<'vocabSetCardIpa'> }
  | { name: 'vocab_set_card_media'; args: Args<'vocabSetCardMedia'> }
  | { name: 'vocab_set_card_grammar'; args: Args<'vocabSetCardGrammar'> }
  | { name: 'vocab_card_set_organization'; args: Args<'vocabCardSetOrganization'> };

function sendSave(v: Vocab, c: CardSave): Promise<unknown> {
  switch (c.name) {
    case 'vocab_update_card':
      return v.vocabUpdateCard(c.args);
    case 'vocab_set_card_ipa':
      return v.vocabSetCardIpa(c.args);
    case 'vocab_set_card_media':
      return v.vocabSetCardMedia(c.args);
    case 'vocab_set_card_grammar':
      return v.vocabSetCardGrammar(c.args);
    case 'vocab_card_set_organization':
      return v.vocabCardSetOrganization(c.args);
  }
}

// The commands a save sends, in order: only the parts that changed.
export function saveCalls(cardId: string, was: EditorFields, now: EditorFields): CardSave[] {
  const calls: CardSave[] = [];
  if (now.word.trim() !== was.word || now.sentence !== was.sentence || now.note !== was.note) {
    calls.push({ name: 'vocab_update_card', args: { cardId, targetWord: now.word.trim(), sentence: now.sentence, userNote: now.note || null } });
  }
  // A changed word clears the pronunciation on the back end; a pronunciation the learner typed
  // is written after that.
  for (const [accent, key] of [['us', 'ipaUs'], ['uk', 'ipaUk']] as const) {
    if (now[key].trim() !== was[key]) calls.push({ name: 'vocab_set_card_ipa', args: { cardId, accent, ipa: now[key].trim() } });
  }
  if ((now.media?.path ?? '') !== (was.media?.path ?? '')) {
    calls.push({ name: 'vocab_set_card_media', args: { cardId, mediaFile: now.media?.file ?? null, mediaKind: now.media?.kind ?? null } });
  }
  if (JSON.stringify(parseGrammar(now.grammar)) !== JSON.stringify(parseGrammar(was.grammar))) {
    calls.push({ name: 'vocab_set_card_grammar', args: { cardId, readings: parseGrammar(now.grammar) } });
  }
  const tags = parseTags(now.tags);
  if (now.deckId !== was.deckId || tags.join('\u0000') !== parseTags(was.tags).join('\u0000')) {
    calls.push({ name: 'vocab_card_set_organization', args: { cardId, deckId: now.deckId || null, tags } });
  }
  return calls;
}

const stoppable = (p: RecordPhase) => p === 'listening' || p === 'speaking';

function recordLabel(p: RecordPhase): string {
  if (p === 'idle') return 'vc_rec_record';
  if (p === 'starting' || p === 'listening') return 'vc_rec_listening';
  return `vc_rec_${p}`;
}

function isDirty(was: EditorFields, now: EditorFields): boolean {
  return saveCalls('', was, now).length > 0;
}

interface Props {
  card: Record<string, unknown>;
  onClose: () => void;
  onSaved: () => void;
}

export function CardEditor({ card, onClose, onSaved }: Props) {
  const tr = useT();
  const cardId = str(card.cardId);
  const initial = useMemo(() => fieldsOf(card), [card]);
  const [was, setWas] = useState(initial);
  const [f, setF] = useState(initial);
  const [tab, setTab] = useState<Tab>('front');
  const [answer, setAnswer] = useState<string | null>(null);
  const { decks } = useDecksAndTypes();
  const [audio, setAudio] = useState({ us: card.hasAudioUs === true, uk: card.hasAudioUk === true });
  const recorder = useCardAudioRecorder(cardId, (accent) => {
    setAudio((a) => ({ ...a, [accent]: true }));
    onSaved();
  });
  const recording = recorder.phase !== 'idle';
  const [translation, setTranslation] = useState<{ sentence: string; definition: string } | null>(null);
  const [lang, setLang] = useState('en');
  const live = useRef(true);
  const { busy, error, setError, run } = useBusyWork(live);

  useEffect(() => {
    live.current = true;
    api.vocabulary.vocabCachedAnswer({ cardId })
      .then((a) => live.current && setAnswer(answerText(a)))
      // An answer that cannot be read leaves the field empty for the learner to fill.
      .catch(() => live.current && setAnswer(''));
    return () => {
      live.current = false;
    };
  }, [cardId]);

  const set = (patch: Partial<EditorFields>) => setF((x) => ({ ...x, ...patch }));

  const close = async () => {
    if (isDirty(was, f) && !(await confirmAction({ title: tr('vc_ed_discard'), confirmLabel: tr('vc_ed_discard_yes') }))) return;
    onClose();
  };

  const save = async () => {
    if (!f.word.trim()) {
      setError(tr('vc_ed_word_missing'));
      setTab('front');
      return;
    }
    await run(
      async () => {
        for (const c of saveCalls(cardId, was, f)) await sendSave(api.vocabulary, c);
        if (!live.current) return;
        notify(tr('vc_ed_saved'), 'success');
        onSaved();
        onClose();
      },
      (e) => tr('vc_ed_failed', { error: String(e) }),
    );
  };

  // The IPA, pronunciation audio, grammar and translation are changed at once, apart from Save.
  const fillIpa = () =>
    run(async () => {
      const v = await api.vocabulary.vocabFillCardIpa({ cardId });
      if (!live.current) return;
      const us = str(v?.ipaUs);
      const uk = str(v?.ipaUk);
      // What the back end stored is now the card's; the fields show it.
      setWas((x) => ({ ...x, ipaUs: us || x.ipaUs, ipaUk: uk || x.ipaUk }));
      set({ ipaUs: us || f.ipaUs, ipaUk: uk || f.ipaUk });
    });
  const uploadAudio = (accent: 'us' | 'uk') =>
    run(async () => {
      const chosen = await openDialog({ title: tr('vc_ed_audio_pick'), filters: [{ name: tr('vc_ed_audio_filter'), extensions: ['mp3', 'wav', 'm4a', 'ogg'] }] });
      const sourcePath = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!sourcePath) return;
      await api.vocabulary.vocabUploadCardAudio({ cardId, accent, sourcePath });
      if (live.current) setAudio((a) => ({ ...a, [accent]: true }));
      onSaved();
    });
  const clearAudio = (accent: 'us' | 'uk') =>
    run(async () => {
      await api.vocabulary.vocabClearCardAudio({ cardId, accent });
      if (live.current) setAudio((a) => ({ ...a, [accent]: false }));
      onSaved();
    });
  const fillGrammar = () =>
    run(async () => {
      const v = await api.vocabulary.vocabFillCardGrammar({ cardId });
      if (!live.current) return;
      const text = grammarText(v);
      setWas((x) => ({ ...x, grammar: text }));
      set({ grammar: text });
    });
  const translate = () =>
    run(async () => {
      const v = await api.vocabulary.vocabTranslateCard({ cardId, lang });
      if (live.current) setTranslation({ sentence: str(v?.sentence), definition: str(v?.definition) });
    });

  return (
    <Modal label={tr('vc_ed_title')} onClose={() => void close()} testId="card-editor" className="vc-dialog" closeOnBackdrop={false}>
      <h2>{tr('vc_ed_title')}</h2>
      <div className="vc-tabs" role="tablist">
        {TABS.map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t} data-testid={`editor-tab-${t}`} onClick={() => setTab(t)}>
            {tr(`vc_ed_tab_${t}`)}
          </button>
        ))}
      </div>
      {tab === 'front' && (
        <div className="vc-form" role="tabpanel">
          <label>
            <span>{tr('vc_ed_word')}</span>
            <input data-testid="editor-word" value={f.word} onChange={(e) => set({ word: e.target.value })} />
          </label>
          <label>
            <span>{tr('vc_ed_sentence')}</span>
            <textarea data-testid="editor-sentence" value={f.sentence} onChange={(e) => set({ sentence: e.target.value })} />
          </label>
          <label>
            <span>{tr('vc_ed_note')}</span>
            <textarea data-testid="editor-note" value={f.note} onChange={(e) => set({ note: e.target.value })} />
          </label>
          <MediaPicker
            value={f.media}
            onChange={(media) => set({ media })}
            beforeReplace={async () => (await ask({ title: tr('vc_ed_replace_media'), choices: [{ id: 'yes', label: tr('vc_ed_replace') }] })) === 'yes'}
            testId="editor-media"
          />
        </div>
      )}
      {tab === 'back' && (
        <div className="vc-form" role="tabpanel">
          <div>
            <span>{tr('vc_ed_answer')}</span>
            <p className="vstudy-answer" data-testid="editor-answer">
              {answer === null ? '…' : answer || tr('vc_ed_answer_none')}
            </p>
            <p className="vstudy-muted">{tr('vc_ed_answer_cleared')}</p>
          </div>
          <fieldset className="vc-form">
            <legend>{tr('vc_ed_ipa')}</legend>
            <label>
              <span>{tr('vc_ed_accent_us')}</span>
              <input data-testid="editor-ipa-us" value={f.ipaUs} onChange={(e) => set({ ipaUs: e.target.value })} />
            </label>
            <label>
              <span>{tr('vc_ed_accent_uk')}</span>
              <input data-testid="editor-ipa-uk" value={f.ipaUk} onChange={(e) => set({ ipaUk: e.target.value })} />
            </label>
            <button type="button" data-testid="editor-fill-ipa" disabled={busy} onClick={() => void fillIpa()}>
              {tr('vc_ed_fill_ipa')}
            </button>
          </fieldset>
          <fieldset className="vc-form">
            <legend>{tr('vc_ed_audio')}</legend>
            {(['us', 'uk'] as const).map((accent) => (
              <div key={accent} className="vstudy-row" data-testid={`editor-audio-${accent}`}>
                <span>{tr(`accent_${accent}`)}</span>
                <span className="vstudy-muted">{tr(audio[accent] ? 'vc_ed_audio_yes' : 'vc_ed_audio_no')}</span>
                <button
                  type="button"
                  className="vc-record"
                  data-testid={`editor-audio-record-${accent}`}
                  data-phase={recorder.accent === accent ? recorder.phase : 'idle'}
                  aria-pressed={recorder.accent === accent}
                  disabled={busy || (recording && (recorder.accent !== accent || !stoppable(recorder.phase)))}
                  onClick={() => recorder.toggle(accent)}
                >
                  {tr(recordLabel(recorder.accent === accent ? recorder.phase : 'idle'))}
                </button>
                <button type="button" data-testid={`editor-audio-upload-${accent}`} disabled={busy || recording} onClick={() => void uploadAudio(accent)}>
                  {tr('vc_ed_audio_upload')}
                </button>
                {audio[accent] && (
                  <button type="button" data-testid={`editor-audio-clear-${accent}`} disabled={busy || recording} onClick={() => void clearAudio(accent)}>
                    {tr('vc_ed_remove_media')}
                  </button>
                )}
              </div>
            ))}
            {recorder.error && (
              <p className="vstudy-error" role="alert" data-testid="editor-audio-error">
                {recorder.error}
              </p>
            )}
          </fieldset>
          <label>
            <span>{tr('vc_ed_grammar')}</span>
            <textarea data-testid="editor-grammar" value={f.grammar} placeholder={tr('vc_ed_grammar_hint')} onChange={(e) => set({ grammar: e.target.value })} />
          </label>
          <button type="button" data-testid="editor-fill-grammar" disabled={busy} onClick={() => void fillGrammar()}>
            {tr('vc_ed_fill_grammar')}
          </button>
          <div className="vstudy-row">
            <select data-testid="editor-translate-lang" aria-label={tr('vc_ed_translate_lang')} value={lang} onChange={(e) => setLang(e.target.value)}>
              {['en', 'es', 'fr', 'de', 'it', 'ja', 'ko', 'zh'].map((l) => (
                <option key={l} value={l}>
                  {l}
                </option>
              ))}
            </select>
            <button type="button" data-testid="editor-translate" disabled={busy} onClick={() => void translate()}>
              {tr('vc_ed_translate')}
            </button>
          </div>
          {translation && (
            <p data-testid="editor-translation">
              {translation.sentence}
              {translation.definition && <span className="vstudy-muted"> — {translation.definition}</span>}
            </p>
          )}
        </div>
      )}
      {tab === 'organize' && (
        <div className="vc-form" role="tabpanel">
          <label>
            <span>{tr('vc_ed_deck')}</span>
            <DeckSelect decks={decks} value={f.deckId} onChange={(deckId) => set({ deckId })} testId="editor-deck" />
          </label>
          <label>
            <span>{tr('vc_ed_tags')}</span>
            <input data-testid="editor-tags" value={f.tags} onChange={(e) => set({ tags: e.target.value })} />
            <small className="vstudy-muted">{tr('vc_ed_tags_hint')}</small>
          </label>
        </div>
      )}
      <EditorFooter tr={tr} error={error} busy={busy} onSave={() => void save()} onCancel={() => void close()} />
    </Modal>
  );
}

// A sentence card: its text, note, deck and tags, saved together with `sentence_card_update`.
export function SentenceCardEditor({ card, onClose, onSaved }: Props) {
  const tr = useT();
  const cardId = str(card.cardId);
  const was = useMemo(
    () => ({
      text: str(card.text),
      note: str(card.note),
      deckId: str(card.deckId),
      tags: (Array.isArray(card.tags) ? card.tags.filter((t): t is string => typeof t === 'string') : []).join(', '),
    }),
    [card],
  );
  const [f, setF] = useState(was);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const { decks } = useDecksAndTypes();
  const dirty = f.text !== was.text || f.note !== was.note || f.deckId !== was.deckId || parseTags(f.tags).join('\u0000') !== parseTags(was.tags).join('\u0000');

  const close = async () => {
    if (dirty && !(await confirmAction({ title: tr('vc_ed_discard'), confirmLabel: tr('vc_ed_discard_yes') }))) return;
    onClose();
  };
  const save = async () => {
    if (!f.text.trim()) {
      setError(tr('vc_ed_text_missing'));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await api.study.sentenceCardUpdate({ cardId, text: f.text.trim(), note: f.note || null, deckId: f.deckId || null, tags: parseTags(f.tags) });
      notify(tr('vc_ed_saved'), 'success');
      onSaved();
      onClose();
    } catch (e) {
      setError(tr('vc_ed_failed', { error: String(e) }));
      setBusy(false);
    }
  };

  return (
    <Modal label={tr('vc_ed_title')} onClose={() => void close()} testId="card-editor" className="vc-dialog" closeOnBackdrop={false}>
      <h2>{tr('vc_ed_title')}</h2>
      <div className="vc-form">
        <label>
          <span>{tr('vc_ed_text')}</span>
          <textarea data-testid="editor-text" value={f.text} onChange={(e) => setF({ ...f, text: e.target.value })} />
        </label>
        <label>
          <span>{tr('vc_ed_note')}</span>
          <textarea data-testid="editor-note" value={f.note} onChange={(e) => setF({ ...f, note: e.target.value })} />
        </label>
        <label>
          <span>{tr('vc_ed_deck')}</span>
          <DeckSelect decks={decks} value={f.deckId} onChange={(deckId) => setF({ ...f, deckId })} testId="editor-deck" />
        </label>
        <label>
          <span>{tr('vc_ed_tags')}</span>
          <input data-testid="editor-tags" value={f.tags} onChange={(e) => setF({ ...f, tags: e.target.value })} />
        </label>
      </div>
      <EditorFooter tr={tr} error={error} busy={busy} onSave={() => void save()} onCancel={() => void close()} />
    </Modal>
  );
}

// The error line and the Save/Cancel row both editors end with.
function EditorFooter({ tr, error, busy, onSave, onCancel }: { tr: (key: string) => string; error: string | null; busy: boolean; onSave: () => void; onCancel: () => void }) {
  return (
    <>
      {error && (
        <p className="vstudy-error" role="alert" data-testid="editor-error">
          {error}
        </p>
      )}
      <div className="dialog-buttons vstudy-row">
        <button type="button" className="primary" data-testid="editor-save" disabled={busy} onClick={onSave}>
          {tr('vc_ed_save')}
        </button>
        <button type="button" data-testid="editor-cancel" onClick={onCancel}>
          {tr('vc_ed_cancel')}
        </button>
      </div>
    </>
  );
}
