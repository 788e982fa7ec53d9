// "Share to web": the media export file and a description of it are published to the learner's
// account on the community site, after the learner attests the right to share it.
import { useState } from 'react';
import { Modal } from '../../../shared/Modal';
import { accountClient } from '../../../auth';
import { accountConfig } from '../../../auth/config';
import { useT } from '../../../i18n/useT';
import { appStore, useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { toJson } from '../subtitleFiles';
import { readShareNote, shareToWeb, type ShareStore } from './share';
import { api } from '../../../api';
import './messages';
import '../mediaSettings';

const BUCKET = 'subtitles';

function hostedStore(): ShareStore {
  const client = accountClient();
  return {
    userId: async () => appStore.getState().authUser?.id ?? null,
    upload: async (path, content) => {
      const { error } = await client.storage
        .from(BUCKET)
        .upload(path, new Blob([content], { type: 'application/json' }), { upsert: false, contentType: 'application/json' });
      return { error: error ? error.message : null };
    },
    remove: async (path) => {
      await client.storage.from(BUCKET).remove([path]);
    },
    insert: async (row) => {
      const { data, error } = await client.from(BUCKET).insert(row).select('id').single();
      return { id: data && (data as { id?: unknown }).id != null ? String((data as { id: unknown }).id) : null, error: error ? error.message : null };
    },
  };
}

export function ShareDialog({ cues, onClose }: { cues: readonly Cue[]; onClose(): void }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const media = useApp((s) => s.selectedMedia);
  const signedIn = useApp((s) => s.authStatus === 'authenticated');
  const [form, setForm] = useState({ title: media?.title ?? '', description: '', sourceTitle: '', sourceUrl: '', visibility: 'unlisted' as const });
  const [attested, setAttested] = useState(false);
  // A clipboard that refuses the link leaves it shown above the button, to copy by hand.
  const copyLink = (link: string) => void navigator.clipboard?.writeText(link).catch(() => undefined);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [link, setLink] = useState<string | null>(null);

  const share = async () => {
    if (videoId == null || !attested) return;
    if (!signedIn) return setError(tt('share_sign_in'));
    setBusy(true);
    setError(null);
    try {
      let note: { html: string; markdown: string };
      try {
        note = await readShareNote(
          () => api.vocabulary.getStudyNote({ videoId }),
          (html) => api.vocabulary.studyNoteHtmlToMarkdown({ html }),
        );
      } catch (e) {
        setError(tt('share_note_failed', { error: String(e) }));
        setBusy(false);
        return;
      }
      // The share goes without a language, which the form lets the learner set.
      const language = await api.settings.resolveStudyLang({ videoId }).catch(() => '');
      const st = appStore.getState();
      const sorted = [...cues].sort((a, b) => a.start_time - b.start_time);
      const fileJson = toJson(
        sorted,
        {
          id: videoId,
          title: media?.title ?? '',
          duration_secs: Number.isFinite(st.duration) ? st.duration : null,
          whisper_model: typeof media?.whisper_model === 'string' ? media.whisper_model : null,
          study_note: note.html || null,
        },
        st.entities,
      );
      const shown = sorted.filter((c) => c.text.trim());
      const r = await shareToWeb(hostedStore(), {
        ...form,
        language: typeof language === 'string' ? language : '',
        studyNote: note.markdown,
        fileJson,
        cueCount: shown.length,
        lastCueEnd: shown.length ? Math.max(...shown.map((c) => c.end_time)) : 0,
      }, () => crypto.randomUUID());
      if (r.ok) setLink(`${accountConfig().webHost}/subtitles/${encodeURIComponent(r.id)}`);
      else setError(r.code === 'not_signed_in' ? tt('share_sign_in') : tt('share_failed', { error: `${r.code}: ${r.message}` }));
    } catch (e) {
      setError(tt('share_failed', { error: String(e) }));
    }
    setBusy(false);
  };

  return (
    <Modal label={tt('share_title')} onClose={busy ? () => undefined : onClose} closeOnBackdrop={!busy} testId="share-dialog" className="share-dialog">
      <h3>{tt('share_title')}</h3>
      {link ? (
        <div data-testid="share-done">
          <p>{tt('share_done')}</p>
          <p style={{ overflowWrap: 'anywhere' }}>{link}</p>
          <button type="button" onClick={() => copyLink(link)}>
            {tt('share_copy')}
          </button>
        </div>
      ) : (
        <fieldset disabled={busy} style={{ border: 0, padding: 0, display: 'grid', gap: '0.3em' }}>
          {(['title', 'description', 'sourceTitle', 'sourceUrl'] as const).map((k) => (
            <label key={k}>
              {tt(k === 'title' ? 'share_field_title' : `share_${k}`)} <input data-testid={`share-${k}`} value={form[k]} onChange={(e) => setForm({ ...form, [k]: e.target.value })} />
            </label>
          ))}
          <label>
            {tt('share_visibility')}{' '}
            <select data-testid="share-visibility" value={form.visibility} onChange={(e) => setForm({ ...form, visibility: e.target.value as typeof form.visibility })}>
              {(['public', 'unlisted', 'private'] as const).map((v) => (
                <option key={v} value={v}>
                  {tt(`share_vis_${v}`)}
                </option>
              ))}
            </select>
          </label>
          <label>
            <input type="checkbox" data-testid="share-attest" checked={attested} onChange={(e) => setAttested(e.target.checked)} /> {tt('share_attest')}
          </label>
        </fieldset>
      )}
      {error && (
        <p className="error" role="alert" data-testid="share-error">
          {error}
        </p>
      )}
      <div style={{ display: 'flex', gap: '0.5em' }}>
        {!link && (
          <button type="button" data-testid="share-go" disabled={busy || !attested || videoId == null} onClick={() => void share()}>
            {tt('share_go')}
          </button>
        )}
        <button type="button" onClick={onClose} disabled={busy}>
          {tt('ms_close')}
        </button>
      </div>
    </Modal>
  );
}
