// The Notes tab: the media's study note, saved by the shared save engine a moment after typing
// stops and merged with changes made in another editor.
import { useEffect, useRef, useState } from 'react';
import { subscribe } from '../../../bridge/event';
import { invoke } from '../../../bridge/invoke';
import { useT } from '../../../i18n/useT';
import { createNoteSaveEngine, type EngineSnapshot, type NoteChange, type NoteSaveEngine } from '../../../shared/noteSaveEngine';
import { sanitiseRichText } from '../../../shared/sanitise';
import './messages';

export function NotesTab({ videoId }: { videoId: number }) {
  const tt = useT();
  const [snap, setSnap] = useState<EngineSnapshot | null>(null);
  const editor = useRef<HTMLDivElement | null>(null);
  const engine = useRef<NoteSaveEngine | null>(null);

  useEffect(() => {
    const e = createNoteSaveEngine({
      invoke,
      target: { kind: 'video', videoId },
      onChange: setSnap,
      onBody: (body) => {
        if (editor.current) editor.current.innerHTML = sanitiseRichText(body);
      },
    });
    engine.current = e;
    void e.load().then(() => {
      if (editor.current) editor.current.innerHTML = sanitiseRichText(e.snapshot().body);
    });
    const stop = subscribe<NoteChange>('note-changed', (ev) => e.remoteChanged(ev.payload));
    return () => {
      stop();
      void e.close();
      engine.current = null;
    };
  }, [videoId]);

  const status = snap?.status ?? 'saved';
  return (
    <div className="notes-tab" data-testid="notes-tab">
      <h3>{tt('nt_study_note')}</h3>
      <div
        ref={editor}
        data-note-editor=""
        data-testid="study-note-editor"
        contentEditable
        suppressContentEditableWarning
        aria-label={tt('nt_study_note')}
        data-placeholder={tt('nt_placeholder')}
        onInput={(e) => engine.current?.edit((e.target as HTMLDivElement).innerHTML)}
        style={{ minHeight: '8em', border: '1px solid #445', borderRadius: 4, padding: '0.5em' }}
      />
      <p className="muted" data-testid="study-note-status">
        {tt(status === 'saving' ? 'nt_saving' : status === 'unsaved' ? 'nt_unsaved' : 'nt_saved')}
      </p>
      {snap?.error && (
        <p className="error" role="alert">
          {tt('nt_error', { error: snap.error })}
        </p>
      )}
    </div>
  );
}
