export { SpeakerView } from './speakers/SpeakerView';
