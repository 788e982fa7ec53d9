// A sentence card in the study session. Shadowing: Space records the learner through the back
// end's recorder, the saved take is assessed and compared with the clip, and the back shows the
// scores. Dictation: the learner types what is heard and the back marks each word. L listens,
// H shows or hides the text; Enter, pressed and released on the back, takes the suggested rating.
// Its state is the card's model (`sentenceFlowModel`); the take, listening, the check and the keys
// are hooks beside it; this draws them.
import { useMemo } from 'react';
import { fileUrl } from '../../../shared/fileUrl';
import { useModel } from '../../../shared/useModel';
import { browserStorage } from '../../../store/storage';
import type { Rating, StudyItem } from '../../../store/slices/study';
import { readSuggestionsOn } from './dictation';
import { initialSentence, sentenceReducer, sentenceShown } from './sentenceFlowModel';
import { DictationForm, DictationResult, SentenceControls, ShadowResult, SuggestedRating } from './SentenceFlowParts';
import { useSentenceDictation } from './useSentenceDictation';
import { useSentenceKeys } from './useSentenceKeys';
import { useSentenceListen } from './useSentenceListen';
import { useSentenceTake, type Tr } from './useSentenceTake';
import '../flowMessages';


interface Props {
  tr: Tr;
  item: StudyItem;
  side: 'front' | 'back';
  onReveal: () => void;
  onRate: (r: Rating) => void;
  // A take has been scored and the back shows its result.
  onScored?: () => void;
}

export function SentenceFlow({ tr, item, side, onReveal, onRate, onScored }: Props) {
  const dictation = item.kind === 'dictation';
  const { state, dispatch, handle: model } = useModel(sentenceReducer, () => initialSentence(dictation));
  const suggestionsOn = useMemo(() => readSuggestionsOn(browserStorage()), []);
  const { suggested, composite } = sentenceShown(state, side, suggestionsOn);

  const record = useSentenceTake(model, { cardId: item.cardId, dictation, tr, onReveal, onScored });
  const toggleRecording = () => void record();
  const { audio, listenAgain } = useSentenceListen(model, item, tr);
  const check = useSentenceDictation(model, item.cardId, tr, onReveal);
  const toggleText = () => dispatch({ type: 'toggleText' });
  useSentenceKeys({ side, dictation, suggested, onRate, toggleRecording, listenAgain, toggleText });

  const { textShown, rec } = state;
  return (
    <div className="sflow" data-testid="sentence-flow" data-kind={item.kind} data-record={rec}>
      {item.clipAudioPath && <audio ref={audio} preload="auto" src={fileUrl('localvideo', item.clipAudioPath)} data-testid="sentence-audio" />}
      <p className="vstudy-sentence" data-testid="study-sentence" hidden={!textShown}>
        {item.text ?? ''}
      </p>
      {!textShown && <p className="vstudy-muted" data-testid="sentence-hidden">{tr('vsf_text_hidden')}</p>}
      <SentenceControls tr={tr} state={state} side={side} dictation={dictation} listenAgain={listenAgain} toggleRecording={toggleRecording} dispatch={dispatch} />
      {dictation && side === 'front' && <DictationForm tr={tr} typed={state.typed} checking={state.checking} submit={() => void check()} dispatch={dispatch} />}
      {side === 'back' && dictation && state.check && <DictationResult tr={tr} check={state.check} typed={state.typed} />}
      {side === 'back' && !dictation && <ShadowResult tr={tr} scoring={rec === 'scoring'} take={state.take} composite={composite} />}
      {suggested && <SuggestedRating tr={tr} rating={suggested} />}
      {state.error && (
        <p className="vstudy-error" role="alert" data-testid="sentence-error">
          {state.error}
        </p>
      )}
    </div>
  );
}
