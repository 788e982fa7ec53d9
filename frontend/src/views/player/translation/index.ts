// What the translation feature offers other features.
import './messages';
export * from './rules';
