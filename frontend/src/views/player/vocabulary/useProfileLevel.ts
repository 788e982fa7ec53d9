// The learner's level for the extraction dialog's study language. A level that comes for a study
// language no longer shown is dropped.
import { useEffect } from 'react';
import { invoke } from '../../../bridge/invoke';
import { profileLevel } from '../../../shared/learnerProfile';
import type { ExtractEvent } from './extractModel';

type Dispatch = (e: ExtractEvent) => unknown;

// The level shown is the one in the learner profile for this study language.
export function useProfileLevel(studyLang: string | null, dispatch: Dispatch) {
  useEffect(() => {
    if (!studyLang) return;
    let live = true;
    profileLevel(invoke, studyLang).then(
      (level) => live && dispatch({ type: 'levelFound', level }),
      (e) => console.warn('reading the learner profile failed:', e),
    );
    return () => {
      live = false;
    };
  }, [studyLang, dispatch]);
}
