// What the notes feature offers other features.
export * from './studyNoteFile';
