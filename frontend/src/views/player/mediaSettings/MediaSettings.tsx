// The media settings panel: Info, the subtitle tracks and the second subtitle, the study
// language, the media's own subtitle style and the sections.
import { useCallback, useEffect, useState } from 'react';
import { ask } from '../../../shared/confirm';
import { Modal } from '../../../shared/Modal';
import { formatBytes, formatDate } from '../../../i18n/format';
import { useT } from '../../../i18n/useT';
import { utcMillis } from '../../../keyboard/palette';
import { appStore, useApp } from '../../../store';
import type { Cue } from '../../../store/types';
import { hasLegacySecondary, parseTrackCues, secondTrackOf, type SubtitleTrack } from '../../../shared/subtitleTracks';
import { exportBaseName, EXPORT_FILTERS, toSrt } from '../subtitleFiles';
import {
  TRACK_SOURCE_KEYS,
  formatSectionTime,
  parseChapterList,
  parseSectionTime,
  sectionInputs,
  sectionLengths,
  trackCarriesExtras,
  type PastedChapters,
  type Section,
} from './rules';
import { chooseSecondTrack, clearSecond } from './tracks';
import { api } from '../../../api';
import type { MediaInfo } from '../../../api/sections';
import type { ContentLanguage as Lang } from '../../../api/settings';
import './messages';
import '../messages';
import '../translation';

const notify = (m: string, kind: 'error' | 'success' | 'info' = 'info') => appStore.getState().notify(m, kind);
const confirm = async (title: string, body: string, label: string) => (await ask({ title, body, choices: [{ id: 'yes', label }] })) === 'yes';

export function MediaSettings({ onClose }: { onClose(): void }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  return (
    <Modal label={tt('ms_title')} onClose={onClose} testId="ms-dialog" className="ms-dialog">
      <h3>{tt('ms_title')}</h3>
      {videoId != null && (
        <div style={{ maxHeight: '75vh', overflowY: 'auto' }}>
          <InfoSection videoId={videoId} />
          <TracksSection videoId={videoId} />
          <LanguageSection videoId={videoId} />
          <LayoutSection videoId={videoId} />
          <SectionsSection videoId={videoId} />
        </div>
      )}
      <button type="button" data-testid="ms-close" onClick={onClose}>
        {tt('ms_close')}
      </button>
    </Modal>
  );
}

function InfoSection({ videoId }: { videoId: number }) {
  const tt = useT();
  const lang = useApp((s) => s.uiLang);
  const [info, setInfo] = useState<MediaInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    api.sections.getMediaInfo({ videoId }).then(setInfo, (e) => setError(tt('ms_info_failed', { error: String(e) })));
  }, [videoId, tt]);
  const rows: [string, string | null | undefined][] = info
    ? [
        ['ms_info_title', info.title],
        ['ms_info_file', info.path],
        ['ms_info_duration', info.durationSecs != null ? formatSectionTime(info.durationSecs * 1000) : null],
        ['ms_info_size', info.fileSizeBytes != null ? formatBytes(lang, info.fileSizeBytes) : null],
        ['ms_info_added', info.createdAt && utcMillis(info.createdAt) ? formatDate(lang, utcMillis(info.createdAt), 'dateTime') : info.createdAt],
        ['ms_info_opened', info.lastOpenedAt != null ? formatDate(lang, info.lastOpenedAt, 'dateTime') : null],
        ['ms_info_model', info.whisperModel],
        ['ms_info_lang', info.mainTrackLang],
      ]
    : [];
  return (
    <section data-testid="ms-info">
      <h4>{tt('ms_info')}</h4>
      {error && <p className="error">{error}</p>}
      <dl style={{ display: 'grid', gridTemplateColumns: 'auto 1fr', gap: '0.2em 0.8em', margin: 0 }}>
        {rows.map(([k, v]) => (
          <div key={k} style={{ display: 'contents' }}>
            <dt className="muted">{tt(k)}</dt>
            <dd style={{ margin: 0, overflowWrap: 'anywhere' }} data-testid={`ms-${k}`}>
              {v || '—'}
            </dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

function TracksSection({ videoId }: { videoId: number }) {
  const tt = useT();
  const cues = useApp((s) => s.subtitles);
  const [tracks, setTracks] = useState<SubtitleTrack[]>([]);
  const [renaming, setRenaming] = useState<{ id: number; name: string } | null>(null);
  const [busy, setBusy] = useState(false);

  const reload = useCallback(async () => {
    const list = await api.tracks.listSubtitleTracks({ videoId }).catch((e) => {
      console.warn('list_subtitle_tracks failed:', e);
      return [];
    });
    setTracks(Array.isArray(list) ? list : []);
  }, [videoId]);
  useEffect(() => {
    void reload();
  }, [reload]);

  // Each step checks the same media is still open before it touches the view.
  const sameMedia = () => appStore.getState().videoId === videoId;
  const setCues = (list: Cue[] | null) => {
    if (list && sameMedia()) appStore.getState().setSubtitles(list);
  };
  const work = async (fn: () => Promise<void>) => {
    if (appStore.getState().secondaryTranslating) return notify(tt('tr_busy'), 'error');
    setBusy(true);
    try {
      await fn();
    } catch (e) {
      notify(tt('ms_track_failed', { error: String(e) }), 'error');
    }
    setBusy(false);
    await reload();
  };

  const second = secondTrackOf(tracks);
  const legacy = hasLegacySecondary(cues, tracks);
  const secondValue = second ? String(second.id) : legacy ? 'direct' : '';
  const nameOf = (t: SubtitleTrack) => t.name || `#${t.id}`;

  const onSecond = (value: string) =>
    work(async () => {
      if (value === '') {
        await clearSecond(videoId);
        const fresh = await api.subtitles.getSubtitles({ videoId });
        setCues(Array.isArray(fresh) ? fresh : null);
        notify(tt('ms_second_cleared'), 'success');
        return;
      }
      const track = tracks.find((t) => String(t.id) === value);
      if (!track) return;
      const r = await chooseSecondTrack(videoId, track, cues);
      setCues(r.saved);
      notify(tt('ms_second_set', { name: nameOf(track), matched: r.matched, total: r.total }, r.total), 'success');
    });

  const rename = (id: number, name: string) =>
    work(async () => {
      try {
        await api.tracks.renameSubtitleTrack({ trackId: id, name });
        setRenaming(null);
      } catch (e) {
        notify(tt('ms_rename_failed', { error: String(e) }), 'error');
      }
    });

  const exportTrack = (t: SubtitleTrack) =>
    work(async () => {
      const rows = parseTrackCues(t).map((c, i) => ({ id: i + 1, video_id: videoId, start_time: c.start, end_time: c.end, text: c.text }) as Cue);
      try {
        const path = await api.media.saveTextDialog({
          defaultName: `${exportBaseName(nameOf(t), videoId)}.srt`,
          content: toSrt(rows),
          filters: [EXPORT_FILTERS.srt, { name: tt('sp_all_files'), extensions: ['*'] }],
        });
        if (path) notify(tt('ms_exported', { path }), 'success');
      } catch (e) {
        notify(tt('ms_export_failed', { error: String(e) }), 'error');
      }
    });

  const promote = (t: SubtitleTrack) =>
    work(async () => {
      if (!(await confirm(tt('ms_promote_confirm', { name: nameOf(t) }), '', tt('ms_promote')))) return;
      const r = await api.tracks.promoteTrackToMain({ trackId: t.id });
      setCues(Array.isArray(r?.subtitles) ? r.subtitles : null);
      // The speaker list keeps what it shows until the next load.
      const ents = await api.speakers.listEntities({ videoId }).catch(() => null);
      if (Array.isArray(ents) && sameMedia()) appStore.getState().setEntities(ents);
      notify(tt('ms_promoted', { name: nameOf(t) }), 'success');
    });

  const remove = (t: SubtitleTrack) =>
    work(async () => {
      const body = trackCarriesExtras(t) ? tt('ms_delete_extras') : tt('ms_delete_plain');
      if (!(await confirm(tt('ms_delete_confirm', { name: nameOf(t) }), body, tt('ms_delete')))) return;
      await api.tracks.deleteSubtitleTrack({ trackId: t.id });
      if (t.is_second) {
        await api.subtitles.clearSecondarySubtitles({ videoId });
        const fresh = await api.subtitles.getSubtitles({ videoId });
        setCues(Array.isArray(fresh) ? fresh : null);
        notify(tt('ms_deleted_second', { name: nameOf(t) }), 'success');
      } else notify(tt('ms_deleted', { name: nameOf(t) }), 'success');
    });

  return (
    <section data-testid="ms-tracks">
      <h4>{tt('ms_subtitles')}</h4>
      <p>
        {tt('ms_main')} <span className="muted">— {tt('ms_main_hint')}</span>
      </p>
      <label>
        {tt('ms_second')}{' '}
        <select data-testid="ms-second" value={secondValue} disabled={busy} onChange={(e) => void onSecond(e.target.value)}>
          <option value="">{tt('ms_second_none')}</option>
          {legacy && (
            <option value="direct" disabled>
              {tt('ms_second_direct')}
            </option>
          )}
          {tracks.map((t) => (
            <option key={t.id} value={String(t.id)}>
              {nameOf(t)}
            </option>
          ))}
        </select>
      </label>
      <ul style={{ listStyle: 'none', padding: 0 }}>
        {tracks.map((t) => (
          <li key={t.id} data-testid={`ms-track-${t.id}`} style={{ display: 'flex', gap: '0.4em', alignItems: 'center', flexWrap: 'wrap' }}>
            {renaming?.id === t.id ? (
              <>
                <input data-testid={`ms-track-name-${t.id}`} value={renaming.name} onChange={(e) => setRenaming({ id: t.id, name: e.target.value })} />
                <button type="button" disabled={busy || !renaming.name.trim()} data-testid={`ms-track-save-${t.id}`} onClick={() => void rename(t.id, renaming.name.trim())}>
                  {tt('ms_save')}
                </button>
              </>
            ) : (
              <span>{nameOf(t)}</span>
            )}
            <span className="muted">
              {TRACK_SOURCE_KEYS[String(t.source)] ? tt(TRACK_SOURCE_KEYS[String(t.source)]) : String(t.source ?? '')} · {tt('ms_cue_count', { count: parseTrackCues(t).length }, parseTrackCues(t).length)}
            </span>
            <span style={{ marginLeft: 'auto', display: 'flex', gap: '0.2em' }}>
              <button type="button" disabled={busy} onClick={() => setRenaming({ id: t.id, name: t.name ?? '' })}>
                {tt('ms_rename')}
              </button>
              <button type="button" disabled={busy} onClick={() => void exportTrack(t)}>
                {tt('ms_export')}
              </button>
              <button type="button" disabled={busy} data-testid={`ms-track-promote-${t.id}`} onClick={() => void promote(t)}>
                {tt('ms_promote')}
              </button>
              <button type="button" disabled={busy} data-testid={`ms-track-delete-${t.id}`} onClick={() => void remove(t)}>
                {tt('ms_delete')}
              </button>
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

// The back end answers the language in effect (the media's choice, else its main track's, else
// the learner's default), not whether a choice was made, so the menu shows that language;
// "Auto" clears the media's own choice.
function LanguageSection({ videoId }: { videoId: number }) {
  const tt = useT();
  const [langs, setLangs] = useState<Lang[]>([]);
  const [value, setValue] = useState('');
  useEffect(() => {
    api.settings.contentLangs().then(
      (l) => setLangs(Array.isArray(l) ? l : []),
      () => undefined,
    );
    api.settings.resolveStudyLang({ videoId }).then(
      (l) => setValue(typeof l === 'string' ? l : ''),
      () => setValue(''),
    );
  }, [videoId]);
  const change = async (next: string) => {
    const before = value;
    setValue(next);
    try {
      await api.settings.videoSetStudyLang({ videoId, lang: next || null });
      // The language was saved above; the choice itself is shown.
      const now = await api.settings.resolveStudyLang({ videoId }).catch(() => next);
      if (!next && typeof now === 'string') setValue(now);
    } catch (e) {
      setValue(before);
      notify(tt('ms_lang_failed', { error: String(e) }), 'error');
    }
  };
  return (
    <section data-testid="ms-language">
      <h4>{tt('ms_language')}</h4>
      <select data-testid="ms-study-lang" value={value} onChange={(e) => void change(e.target.value)}>
        <option value="">{tt('ms_lang_auto')}</option>
        {langs.map((l) => (
          <option key={l.code} value={l.code}>
            {l.labelEn}
          </option>
        ))}
      </select>
      <p className="muted">{tt('ms_lang_hint')}</p>
    </section>
  );
}

function LayoutSection({ videoId }: { videoId: number }) {
  const tt = useT();
  const own = useApp((s) => s.mediaSubAppearance);
  useEffect(() => {
    void appStore.getState().loadMediaSubAppearance(videoId);
  }, [videoId]);
  const toggle = (on: boolean) => {
    const s = appStore.getState();
    // Turning it on starts the media's own style from the app-wide one.
    const appWide = {
      fontSize: s.subFontSize,
      bottomPct: s.subBottomPct,
      bgAlpha: s.subBgAlpha,
      fontFamily: s.subFontFamily,
      showSecondary: s.subShowSecondary,
    };
    void s.saveMediaSubAppearance(videoId, on ? appWide : null);
  };
  return (
    <section data-testid="ms-layout">
      <h4>{tt('ms_layout')}</h4>
      <label>
        <input type="checkbox" data-testid="ms-own-style" checked={own != null} onChange={(e) => toggle(e.target.checked)} /> {tt('ms_own_style')}
      </label>
    </section>
  );
}

function SectionsSection({ videoId }: { videoId: number }) {
  const tt = useT();
  const duration = useApp((s) => s.duration);
  const durationMs = Number.isFinite(duration) && duration > 0 ? Math.round(duration * 1000) : null;
  const [sections, setSections] = useState<Section[]>([]);
  const [edits, setEdits] = useState<Record<number, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [pasteOpen, setPasteOpen] = useState(false);
  const [pasteText, setPasteText] = useState('');
  const [replaceArmed, setReplaceArmed] = useState(false);

  useEffect(() => {
    api.sections.listVideoSections({ videoId }).then(
      (l) => setSections(Array.isArray(l) ? [...l].sort((a, b) => a.startMs - b.startMs) : []),
      () => setSections([]),
    );
  }, [videoId]);

  // Every change sends the whole list and shows what was stored.
  const save = async (next: Section[]) => {
    setError(null);
    try {
      const stored = await api.sections.setVideoSections({ videoId, sections: sectionInputs(next) });
      setSections(Array.isArray(stored) ? [...stored].sort((a, b) => a.startMs - b.startMs) : []);
      setEdits({});
      void appStore.getState().loadSections(videoId);
      return true;
    } catch (e) {
      setError(tt('ms_section_save_failed', { error: String(e) }));
      return false;
    }
  };

  const commitStart = (i: number) => {
    const raw = edits[i];
    if (raw == null) return;
    const ms = parseSectionTime(raw);
    if (ms == null) return setError(tt('ms_section_time_bad'));
    if (sections.some((s, j) => j !== i && s.startMs === ms)) return setError(tt('ms_section_taken'));
    void save(sections.map((s, j) => (j === i ? { ...s, startMs: ms } : s)));
  };

  const addAtPlayhead = () => {
    const ms = Math.round(appStore.getState().currentTime * 1000);
    if (sections.some((s) => s.startMs === ms)) return setError(tt('ms_section_taken'));
    void save([...sections, { startMs: ms, title: tt('ms_section_new') }]);
  };

  const pasted: PastedChapters | null = pasteOpen && pasteText.trim() ? parseChapterList(pasteText, durationMs) : null;
  const applyPaste = async () => {
    if (!pasted || pasted.duplicates.length || pasted.entries.length === 0) return;
    if (sections.length > 0 && !replaceArmed) return setReplaceArmed(true);
    if (await save(pasted.entries)) {
      setPasteOpen(false);
      setPasteText('');
      setReplaceArmed(false);
    }
  };

  const lengths = sectionLengths(sections, durationMs);
  return (
    <section data-testid="ms-sections">
      <h4>{tt('ms_sections')}</h4>
      <p className="muted">{tt('ms_sections_hint')}</p>
      <ul style={{ listStyle: 'none', padding: 0 }}>
        {sections.map((s, i) => (
          <li key={s.id ?? `${s.startMs}`} data-testid={`ms-section-${i}`} style={{ display: 'flex', gap: '0.3em', alignItems: 'center' }}>
            <input
              size={8}
              data-testid={`ms-section-start-${i}`}
              value={edits[i] ?? formatSectionTime(s.startMs)}
              onChange={(e) => setEdits({ ...edits, [i]: e.target.value })}
              onBlur={() => commitStart(i)}
              onKeyDown={(e) => e.key === 'Enter' && commitStart(i)}
            />
            <input
              data-testid={`ms-section-title-${i}`}
              defaultValue={s.title}
              onBlur={(e) => {
                const title = e.target.value.trim();
                if (title && title !== s.title) void save(sections.map((x, j) => (j === i ? { ...x, title } : x)));
              }}
            />
            <span className="muted">{lengths[i] != null ? formatSectionTime(lengths[i]!) : ''}</span>
            <button type="button" onClick={() => void save(sections.filter((_, j) => j !== i))}>
              {tt('ms_section_remove')}
            </button>
          </li>
        ))}
      </ul>
      {error && (
        <p className="error" role="alert" data-testid="ms-section-error">
          {error}
        </p>
      )}
      <div style={{ display: 'flex', gap: '0.3em' }}>
        <button type="button" data-testid="ms-section-add" onClick={addAtPlayhead}>
          {tt('ms_section_add')}
        </button>
        <button type="button" data-testid="ms-paste-open" onClick={() => setPasteOpen(!pasteOpen)}>
          {tt('ms_paste')}
        </button>
      </div>
      {pasteOpen && (
        <div data-testid="ms-paste">
          <textarea
            data-testid="ms-paste-text"
            rows={5}
            style={{ width: '100%' }}
            value={pasteText}
            onChange={(e) => {
              setPasteText(e.target.value);
              setReplaceArmed(false);
            }}
          />
          {pasted && (
            <>
              <p className="muted" data-testid="ms-paste-summary">
                {tt('ms_paste_found', { count: pasted.entries.length, skipped: pasted.skipped }, pasted.entries.length)}
              </p>
              {pasted.duplicates.length > 0 && <p className="error">{tt('ms_paste_dupes', { times: pasted.duplicates.join(', ') })}</p>}
              {pasted.pastEnd > 0 && <p className="muted">{tt('ms_paste_past_end', { count: pasted.pastEnd })}</p>}
            </>
          )}
          <button
            type="button"
            data-testid="ms-paste-apply"
            disabled={!pasted || pasted.duplicates.length > 0 || pasted.entries.length === 0}
            onClick={() => void applyPaste()}
          >
            {replaceArmed && sections.length > 0 ? tt('ms_paste_replace', { count: sections.length }, sections.length) : tt('ms_paste_apply')}
          </button>
        </div>
      )}
    </section>
  );
}
