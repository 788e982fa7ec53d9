export { NewCardForm } from './NewCardForm';
