// The cue detail view: text, speaker and times with the line's highlights, the note, shadow
// practice, the marker, the practice history and the word-card maker.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { checkDetailTimes, speakerField } from './rules';
import { WordCardButton } from '../vocabulary';
import { HighlightTools } from './HighlightTools';
import { DictationHistory, PronunciationHistory, ShadowPractice } from './PracticeHistory';
import { api } from '../../../api';
import { firstControl, focusIsFree, focusOn } from '../../../shared/focus';
import './messages';

const MARKERS = ['red', 'yellow', 'blue', 'green'] as const;

export function CueDetail({ cue, onClose }: { cue: Cue; onClose: () => void }) {
  const tt = useT();
  const [text, setText] = useState(cue.text);
  // What the learner typed as the speaker; null while the field shows the line's own.
  const [speaker, setSpeaker] = useState<string | null>(null);
  const shownSpeaker = speakerField(cue, useApp((s) => s.entities));
  const [start, setStart] = useState(String(cue.start_time));
  const [end, setEnd] = useState(String(cue.end_time));
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState(cue.note ?? '');
  const [editingNote, setEditingNote] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  // The button that opened the view is gone with the list: the focus goes to the view's first
  // control, unless the learner had it somewhere else.
  useEffect(() => {
    if (focusIsFree(root.current)) focusOn(firstControl(root.current));
  }, []);

  useEffect(() => {
    setText(cue.text);
    setSpeaker(null);
    setStart(String(cue.start_time));
    setEnd(String(cue.end_time));
    setNote(cue.note ?? '');
    setError(null);
    setEditingNote(false);
  }, [cue.id]);

  const notify = (m: string, kind: 'error' | 'success' = 'error') => appStore.getState().notify(m, kind);

  const save = async () => {
    const check = checkDetailTimes(start, end);
    if (!check.ok) {
      setError(tt(check.key));
      return;
    }
    setError(null);
    // A field left as it was keeps the line's speaker, a linked one by its id.
    const sp = speaker === null ? cue.speaker : speaker.trim() || null;
    try {
      await api.subtitles.updateSubtitle({ subtitleId: cue.id, text, startTime: check.start, endTime: check.end, speaker: sp });
      appStore.getState().updateSubtitleContent(cue.id, text, check.start, check.end, sp);
      notify(tt('cd_saved'), 'success');
    } catch (e) {
      notify(`${tt('cd_save_failed')}: ${String(e)}`);
    }
  };

  const saveNote = async () => {
    const value = note.trim() ? note : null;
    try {
      await api.subtitles.updateSubtitleNote({ subtitleId: cue.id, note: value ?? '' });
      appStore.getState().updateSubtitleNote(cue.id, value ?? '');
      setEditingNote(false);
    } catch (e) {
      notify(`${tt('cd_save_failed')}: ${String(e)}`);
    }
  };

  const setMarker = async (color: string | null) => {
    try {
      await api.subtitles.updateSubtitleMarker({ subtitleId: cue.id, color: color ?? 'none' });
      appStore.getState().updateSubtitleMarker(cue.id, color ?? 'none');
    } catch (e) {
      notify(`${tt('cd_save_failed')}: ${String(e)}`);
    }
  };

  return (
    <div ref={root} className="cue-detail" data-testid="cue-detail" style={{ display: 'flex', flexDirection: 'column', gap: '0.4em', overflowY: 'auto', flex: 1, minHeight: 0 }}>
      <button type="button" data-testid="cd-back" onClick={onClose}>
        {tt('cd_back')}
      </button>
      <h3>{tt('cd_title')}</h3>
      <HighlightTools cue={cue} />
      <label>
        {tt('cd_text')}
        <textarea data-testid="cd-text" value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      <label>
        {tt('cd_speaker')}
        <input
          data-testid="cd-speaker"
          value={speaker ?? shownSpeaker.text}
          placeholder={shownSpeaker.missing ? tt('cd_speaker_missing') : undefined}
          onChange={(e) => setSpeaker(e.target.value)}
        />
      </label>
      <label>
        {tt('cd_start')}
        <input data-testid="cd-start" value={start} onChange={(e) => setStart(e.target.value)} />
      </label>
      <label>
        {tt('cd_end')}
        <input data-testid="cd-end" value={end} onChange={(e) => setEnd(e.target.value)} />
      </label>
      {error && (
        <p className="error" role="alert" data-testid="cd-error">
          {error}
        </p>
      )}
      <button type="button" data-testid="cd-save" onClick={() => void save()}>
        {tt('cd_save')}
      </button>

      <h3>{tt('cd_notes')}</h3>
      {editingNote ? (
        <>
          <textarea data-testid="cd-note-input" value={note} onChange={(e) => setNote(e.target.value)} />
          <button type="button" data-testid="cd-note-save" onClick={() => void saveNote()}>
            {tt('cd_save')}
          </button>
        </>
      ) : (
        <>
          <p data-testid="cd-note">{cue.note ? cue.note : tt('cd_no_notes')}</p>
          <button type="button" data-testid="cd-note-edit" onClick={() => setEditingNote(true)}>
            {tt('cd_edit')}
          </button>
        </>
      )}

      <ShadowPractice cue={cue} />

      <h3>{tt('cd_marker')}</h3>
      <div style={{ display: 'flex', gap: '0.3em' }} data-testid="cd-marker" data-marker={cue.marker_color || 'none'}>
        {MARKERS.map((m) => (
          <button key={m} type="button" data-testid={`cd-marker-${m}`} aria-pressed={cue.marker_color === m} onClick={() => void setMarker(m)}>
            {tt(`cd_marker_${m}`)}
          </button>
        ))}
        <button type="button" data-testid="cd-marker-clear" onClick={() => void setMarker(null)}>
          {tt('cd_marker_clear')}
        </button>
      </div>

      <PronunciationHistory cue={cue} />
      <DictationHistory cue={cue} />
      <div>
        <WordCardButton cue={cue} />
      </div>
    </div>
  );
}
