// The speaker library and the open item's speaker entities.
import type { Entity, Speaker } from '../types';
import type { SliceCreator } from './context';

export interface SpeakerSlice {
  speakerDb: Speaker[];
  entities: Entity[];
  hiddenSpeakers: Set<string>;
  setSpeakerDb(list: Speaker[]): void;
  setEntities(list: Entity[]): void;
  addSpeaker(s: Speaker): void;
  updateSpeakerInStore(s: Speaker): void;
  removeSpeaker(id: string): void;
  updateEntityInStore(e: Entity): void;
  addEntity(e: Entity): void;
  removeEntity(id: string): void;
  toggleHidden(id: string): void;
}

export const createSpeakerSlice: SliceCreator<SpeakerSlice> = ({ set, get }) => ({
  speakerDb: [],
  entities: [],
  hiddenSpeakers: new Set(),
  setSpeakerDb: (speakerDb) => set({ speakerDb }),
  setEntities: (entities) => set({ entities }),
  addSpeaker: (sp) => set({ speakerDb: [sp, ...get().speakerDb] }),
  updateSpeakerInStore: (sp) => {
    const s = get();
    set({
      speakerDb: s.speakerDb.map((x) => (x.id === sp.id ? sp : x)),
      entities: s.entities.map((e) =>
        e.speaker_id === sp.id
          ? { ...e, name: sp.name, role: sp.role, hue: sp.hue, image: sp.image, description: sp.description, tags: sp.tags }
          : e,
      ),
    });
  },
  removeSpeaker: (id) => set({ speakerDb: get().speakerDb.filter((x) => x.id !== id) }),
  updateEntityInStore: (e) => set({ entities: get().entities.map((x) => (x.id === e.id ? e : x)) }),
  addEntity: (e) => set({ entities: [...get().entities, e] }),
  removeEntity: (id) => {
    const s = get();
    const hidden = new Set(s.hiddenSpeakers);
    hidden.delete(id);
    set({
      entities: s.entities.filter((e) => e.id !== id),
      hiddenSpeakers: hidden,
      subtitles: s.subtitles.map((c) => (c.entity_id === id ? { ...c, entity_id: null, speaker: null } : c)),
    });
  },
  toggleHidden: (id) => {
    const hidden = new Set(get().hiddenSpeakers);
    if (hidden.has(id)) hidden.delete(id);
    else hidden.add(id);
    set({ hiddenSpeakers: hidden });
  },
});
