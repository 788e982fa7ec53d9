export { NotesView } from './notes/NotesView';
