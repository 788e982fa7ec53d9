// What the feedback feature offers other features.
export * from './rules';
