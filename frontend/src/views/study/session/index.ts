export { SessionScreen } from './SessionScreen';
export { accessToken } from './SentenceFlow';
export { readSuggestionsOn, SUGGEST_KEY } from './dictation';
export { answerText } from './answerAloud';
