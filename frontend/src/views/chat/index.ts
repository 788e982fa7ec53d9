// What the chat feature offers other features.
export * from './chatSettings';
export * from './useVoiceSession';
