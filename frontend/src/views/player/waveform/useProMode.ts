// Pro Mode of the waveform panel: the shortcut sheet shows by itself the first time it is on.
import { useEffect } from 'react';
import type { Model } from '../../../shared/useModel';
import { browserStorage } from '../../../store/storage';
import type { PanelEvent, PanelState } from './waveformModel';
import { firstSheetShow } from './ProShortcutSheet';

// The shortcut sheet shows by itself the first time Pro Mode is on.
export function useProMode(pro: boolean, dispatch: Model<PanelState, PanelEvent>['dispatch']) {
  useEffect(() => {
    dispatch({ type: 'proMode', on: pro, firstTime: pro && firstSheetShow(browserStorage()) });
  }, [pro, dispatch]);
}
