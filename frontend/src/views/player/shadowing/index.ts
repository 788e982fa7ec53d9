// What the shadowing feature offers other features: how a take's scores read.
export { compositeScore, scoreLabel, type Composite } from './rules';
