// What the playback feature offers other features.
import './messages';
export * from './actions';
