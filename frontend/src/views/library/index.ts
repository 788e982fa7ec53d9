// What the library feature offers other features.
export * from './dialogs/PromptDialog';
export { useRelink } from './flowDeps';
