export { SessionScreen } from './SessionScreen';
export { readSuggestionsOn, SUGGEST_KEY } from './dictation';
export { answerText } from './answerAloud';
