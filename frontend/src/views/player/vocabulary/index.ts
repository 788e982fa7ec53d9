// What the vocabulary feature offers other features.
export * from './MarkedLine';
export * from './WordCardMaker';
