export { BrowseTab } from './BrowseTab';
