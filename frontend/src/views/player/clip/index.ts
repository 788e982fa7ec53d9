// What the clip feature offers other features.
import './messages';
export * from './rules';
