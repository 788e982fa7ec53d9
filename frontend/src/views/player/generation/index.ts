// What the generation feature offers other features.
import './messages';
export * from './WhisperModelDialog';
export * from './rules';
