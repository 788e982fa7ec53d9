// What the shadowing feature offers other features: how a take's scores read, and its texts.
import './messages';
export * from './rules';
