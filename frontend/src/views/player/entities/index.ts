// What the entities feature offers other features.
export * from './EntitiesTab';
