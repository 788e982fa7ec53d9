export { VocabularyStudyView } from './study/VocabularyStudyView';
