// Editing one speaker of the open media: name, role, colour, description, tags and picture, and
// merging it into another speaker of the media. "Show in subtitles" toggles the speaker's lines.
import { useState } from 'react';
import { ask } from '../../../shared/confirm';
import { useT } from '../../../i18n/useT';
import { pictureErrorText, scalePicture } from '../../../shared/pictureScale';
import { appStore, useApp } from '../../../store';
import type { Entity } from '../../../store/types';
import { api } from '../../../api';
import { tagsJson, tagsText } from './rules';
import './messages';
import '../generation';

async function reload(videoId: number) {
  const [entities, cues] = await Promise.all([api.speakers.listEntities({ videoId }), api.subtitles.getSubtitles({ videoId })]);
  const s = appStore.getState();
  if (s.videoId !== videoId) return;
  s.setEntities(Array.isArray(entities) ? entities : []);
  s.setSubtitles([...(Array.isArray(cues) ? cues : [])].sort((a, b) => a.start_time - b.start_time));
}

export function EntityTools({ entity }: { entity: Entity }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const entities = useApp((s) => s.entities);
  const hidden = useApp((s) => s.hiddenSpeakers);
  const [editing, setEditing] = useState(false);
  const [form, setForm] = useState({ name: '', role: '', hue: 0, description: '', tags: '' });
  const [picture, setPicture] = useState<File | null>(null);
  const [clearPicture, setClearPicture] = useState(false);
  const [target, setTarget] = useState('');
  const [busy, setBusy] = useState(false);
  if (videoId == null) return null;
  const entityId = entity.id;
  const isHidden = hidden.has(entityId);
  const notify = (m: string, kind: 'error' | 'success' = 'error') => appStore.getState().notify(m, kind);

  const open = () => {
    setForm({
      name: entity.name ?? '',
      role: entity.role ?? '',
      hue: Number(entity.hue ?? 0) || 0,
      description: entity.description ?? '',
      tags: tagsText(entity.tags),
    });
    setPicture(null);
    setClearPicture(false);
    setEditing(true);
  };

  const save = async () => {
    if (!form.name.trim()) return;
    setBusy(true);
    try {
      await api.speakers.updateEntity({
        id: String(entity.id),
        patch: {
          name: form.name.trim(),
          role: form.role.trim(),
          hue: Math.round(((form.hue % 360) + 360) % 360),
          imageOp: { kind: 'keep' },
          description: form.description,
          tags: tagsJson(form.tags),
        },
      });
      const speakerId = entity.speaker_id;
      if (speakerId != null && (picture || clearPicture)) {
        try {
          if (picture) {
            const scaled = await scalePicture(picture);
            await api.speakers.setSpeakerImage({ speakerId, bytes: scaled.bytes });
          } else await api.speakers.clearSpeakerImage({ speakerId });
        } catch (e) {
          notify(tt('en_picture_failed', { error: pictureErrorText(tt, e) }));
        }
      }
      setEditing(false);
      await reload(videoId);
    } catch (e) {
      notify(tt('en_failed', { error: String(e) }));
    }
    setBusy(false);
  };

  const merge = async () => {
    const into = entities.find((e) => String(e.id) === target);
    if (!into) return;
    const yes = await ask({ title: tt('en_merge_confirm', { name: into.name ?? '' }), choices: [{ id: 'merge', label: tt('en_merge'), destructive: true }] });
    if (yes !== 'merge') return;
    setBusy(true);
    try {
      await api.speakers.mergeEntities({ videoId, sourceId: String(entity.id), targetId: String(into.id) });
      await reload(videoId);
    } catch (e) {
      notify(tt('en_merge_failed', { error: String(e) }));
    }
    setBusy(false);
  };

  const others = entities.filter((e) => String(e.id) !== String(entity.id));
  const tid = entity.name ?? String(entity.id);
  return (
    <>
      <button type="button" data-testid={`entity-visible-${tid}`} onClick={() => appStore.getState().toggleHidden(entityId)}>
        {isHidden ? tt('en_show') : tt('en_hide')}
      </button>
      <button type="button" data-testid={`entity-edit-${tid}`} onClick={() => (editing ? setEditing(false) : open())}>
        {tt('en_edit')}
      </button>
      {editing && (
        <div data-testid={`entity-form-${tid}`} style={{ flexBasis: '100%', display: 'grid', gap: '0.3em' }}>
          <label>
            {tt('en_name')} <input data-testid="entity-edit-name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          </label>
          <label>
            {tt('en_role')} <input data-testid="entity-edit-role" value={form.role} onChange={(e) => setForm({ ...form, role: e.target.value })} />
          </label>
          <label>
            {tt('en_hue')}{' '}
            <input type="range" min={0} max={359} data-testid="entity-edit-hue" value={form.hue} onChange={(e) => setForm({ ...form, hue: Number(e.target.value) })} />
            <span style={{ display: 'inline-block', width: 14, height: 14, borderRadius: '50%', background: `hsl(${form.hue} 70% 55%)` }} />
          </label>
          <label>
            {tt('en_description')}{' '}
            <textarea data-testid="entity-edit-description" rows={2} value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
          </label>
          <label>
            {tt('en_tags')} <input data-testid="entity-edit-tags" value={form.tags} onChange={(e) => setForm({ ...form, tags: e.target.value })} />
          </label>
          <label>
            {tt('en_picture')}{' '}
            <input
              type="file"
              accept="image/*"
              onChange={(e) => {
                setPicture(e.target.files?.[0] ?? null);
                setClearPicture(false);
              }}
            />
          </label>
          {entity.image && (
            <label>
              <input type="checkbox" checked={clearPicture} onChange={(e) => setClearPicture(e.target.checked)} /> {tt('en_remove_picture')}
            </label>
          )}
          <div style={{ display: 'flex', gap: '0.3em' }}>
            <button type="button" data-testid="entity-edit-save" disabled={busy || !form.name.trim()} onClick={() => void save()}>
              {tt('en_save')}
            </button>
            <button type="button" onClick={() => setEditing(false)}>
              {tt('gen_cancel')}
            </button>
          </div>
          {others.length > 0 && (
            <div style={{ display: 'flex', gap: '0.3em' }}>
              <select data-testid="entity-merge-target" value={target} onChange={(e) => setTarget(e.target.value)}>
                <option value="">{tt('en_merge_pick')}</option>
                {others.map((o) => (
                  <option key={String(o.id)} value={String(o.id)}>
                    {o.name}
                  </option>
                ))}
              </select>
              <button type="button" data-testid="entity-merge" disabled={busy || !target} onClick={() => void merge()}>
                {tt('en_merge')}
              </button>
            </div>
          )}
        </div>
      )}
    </>
  );
}

// "Hide all in subtitles" / "Show in subtitles" for every speaker at once.
export function EntityVisibilityAll() {
  const tt = useT();
  const entities = useApp((s) => s.entities);
  const hidden = useApp((s) => s.hiddenSpeakers);
  const anyShown = entities.some((e) => !hidden.has(e.id));
  if (entities.length === 0) return null;
  const apply = () => {
    const s = appStore.getState();
    for (const e of entities) {
      const id = e.id;
      if (anyShown ? !s.hiddenSpeakers.has(id) : s.hiddenSpeakers.has(id)) s.toggleHidden(id);
    }
  };
  return (
    <button type="button" data-testid="entity-visible-all" onClick={apply}>
      {anyShown ? tt('en_hide_all') : tt('en_show_all')}
    </button>
  );
}
