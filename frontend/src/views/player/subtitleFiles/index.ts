// What the subtitleFiles feature offers other features.
export * from './exporters';
