// The page's update service, bound to the real bridge and store.
import { invoke } from '../bridge/invoke';
import { listen } from '../bridge/event';
import { appStore } from '../store';
import { createUpdateService } from './updates';

export const updateService = createUpdateService({
  invoke,
  listen: (event, handler) => listen(event, (e) => handler(e.payload as never)),
  phase: () => appStore.getState().updatePhase,
  setPhase: (phase) => appStore.getState().setUpdatePhase(phase),
});

export const checkForUpdate = updateService.checkForUpdate;
export const installUpdate = updateService.installUpdate;
