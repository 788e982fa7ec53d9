// The Entities tab: the speakers attached to the open media, with their line counts; a speaker
// from the library or a new one is attached, and one is detached after a confirmation.
import { useEffect, useState } from 'react';
import { ask } from '../../../shared/confirm';
import { useT } from '../../../i18n/useT';
import { pictureErrorText, scalePicture } from '../../../shared/pictureScale';
import { speakerImageUrl } from '../../../shared/fileUrl';
import { appStore, useApp } from '../../../store';
import type { Cue, Entity, Speaker } from '../../../store/types';
import { EntityTools, EntityVisibilityAll } from './EntityEditor';
import { api } from '../../../api';
import './messages';

const sortCues = (list: Cue[]) => [...list].sort((a, b) => a.start_time - b.start_time);

// The speakers and cues of the media read again after a change to them.
export async function reloadSpeakersAndCues(videoId: number) {
  const [entities, cues] = await Promise.all([
    api.speakers.listEntities({ videoId }),
    api.subtitles.getSubtitles({ videoId }),
  ]);
  const s = appStore.getState();
  if (s.videoId !== videoId) return;
  s.setEntities(Array.isArray(entities) ? entities : []);
  s.setSubtitles(sortCues(Array.isArray(cues) ? cues : []));
}

export function EntitiesTab() {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const entities = useApp((s) => s.entities);
  const cues = useApp((s) => s.subtitles);
  const [library, setLibrary] = useState<Speaker[]>([]);
  const [name, setName] = useState('');
  const [picture, setPicture] = useState<File | null>(null);
  const [busy, setBusy] = useState(false);
  const fail = (key: string, e: unknown) => appStore.getState().notify(tt(key, { error: String(e) }), 'error');

  useEffect(() => {
    api.speakers.listSpeakers()
      .then((l) => setLibrary(Array.isArray(l) ? l : []))
      .catch((e) => console.warn('list_speakers failed:', e));
  }, [videoId, entities.length]);

  if (videoId == null) return null;

  const attach = async (speakerId: string) => {
    await api.speakers.attachSpeakerToMedia({ videoId, speakerId });
    await reloadSpeakersAndCues(videoId);
  };

  const createAndAttach = async () => {
    const n = name.trim();
    if (!n) return;
    setBusy(true);
    try {
      const sp = await api.speakers.createSpeaker({
        input: { name: n, role: null, hue: null, imageBytes: null, description: null, tags: null },
      });
      if (picture) {
        try {
          const scaled = await scalePicture(picture);
          await api.speakers.setSpeakerImage({ speakerId: sp.id, bytes: scaled.bytes });
        } catch (e) {
          fail('en_picture_failed', pictureErrorText(tt, e));
        }
      }
      await attach(sp.id);
      setName('');
      setPicture(null);
    } catch (e) {
      fail('en_failed', e);
    } finally {
      setBusy(false);
    }
  };

  const detach = async (e: Entity) => {
    const choice = await ask({
      title: tt('en_detach_confirm', { name: e.name ?? '' }),
      body: tt('en_detach_body'),
      choices: [{ id: 'detach', label: tt('en_detach'), destructive: true }],
    });
    if (choice !== 'detach') return;
    try {
      await api.speakers.detachEntity({ videoId, entityId: e.id });
      await reloadSpeakersAndCues(videoId);
    } catch (err) {
      fail('en_failed', err);
    }
  };

  const attachedSpeakers = new Set(entities.map((e) => String(e.speaker_id)));
  const available = library.filter((s) => !attachedSpeakers.has(String(s.id)));

  return (
    <div className="entities-tab" data-testid="entities-tab" style={{ display: 'flex', flexDirection: 'column', gap: '0.5em' }}>
      <p className="muted">{tt('en_assign_hint')}</p>
      <EntityVisibilityAll />
      {entities.length === 0 && <p className="muted">{tt('en_none')}</p>}
      <ul style={{ listStyle: 'none', padding: 0 }}>
        {entities.map((e, i) => {
          const img = speakerImageUrl(typeof e.image === 'string' ? e.image : null);
          const count = cues.filter((c) => c.entity_id != null && String(c.entity_id) === String(e.id)).length;
          return (
            <li key={String(e.id)} data-testid={`entity-${e.name}`} style={{ display: 'flex', flexWrap: 'wrap', gap: '0.5em', alignItems: 'center' }}>
              <span className="muted">{i + 1}</span>
              {img ? (
                <img src={img} alt="" width={32} height={32} style={{ borderRadius: '50%', objectFit: 'cover' }} />
              ) : (
                <span style={{ width: 32, height: 32, borderRadius: '50%', background: `hsl(${e.hue ?? 0} 70% 55%)`, display: 'inline-block' }} />
              )}
              <span>{e.name}</span>
              <span className="muted" data-testid={`entity-lines-${e.name}`}>
                {tt('en_lines', { count })}
              </span>
              <button type="button" data-testid={`entity-detach-${e.name}`} style={{ marginLeft: 'auto' }} onClick={() => void detach(e)}>
                {tt('en_detach')}
              </button>
              <EntityTools entity={e} />
            </li>
          );
        })}
      </ul>
      <h3>{tt('en_add_speaker')}</h3>
      {available.length > 0 && (
        <ul style={{ listStyle: 'none', padding: 0 }}>
          {available.map((s) => (
            <li key={String(s.id)}>
              {s.name}{' '}
              <button type="button" onClick={() => void attach(s.id).catch((e) => fail('en_failed', e))}>
                {tt('en_attach')}
              </button>
            </li>
          ))}
        </ul>
      )}
      <label>
        {tt('en_name')} <input data-testid="entity-new-name" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label>
        {tt('en_picture')} <input type="file" accept="image/*" data-testid="entity-new-picture" onChange={(e) => setPicture(e.target.files?.[0] ?? null)} />
      </label>
      <button type="button" data-testid="entity-create-attach" disabled={busy || !name.trim()} onClick={() => void createAndAttach()}>
        {tt('en_create_attach')}
      </button>
    </div>
  );
}
