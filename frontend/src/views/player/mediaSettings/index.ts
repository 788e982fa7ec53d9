// What the mediaSettings feature offers other features.
import './messages';
