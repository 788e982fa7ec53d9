// What the assistant feature offers other features.
export * from './AssistantPanel';
export * from './Markdown';
export * from './MemoryIntro';
export * from './cardContext';
export * from './composerKeys';
