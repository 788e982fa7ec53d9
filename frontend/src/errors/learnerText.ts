// Back-end failures a learner can act on, told in the program's own words: what happened and
// what to do next, with no command names or file paths. Other failures keep their own text.
import { registerMessages } from '../i18n/messages';
import '../shared/settingsPlaces';
import { modelsPlace } from '../shared/assistant/memoryModel';

registerMessages({
  err_no_microphone: { en: 'No microphone was found. Check that one is plugged in and not muted or blocked in the sound settings. Dictation works without a microphone.', ko: '마이크를 찾을 수 없어요. 마이크가 연결되어 있는지, 소리 설정에서 음소거되거나 차단되지 않았는지 확인하세요. 받아쓰기는 마이크 없이도 할 수 있어요.', zh: '未找到麦克风。请检查麦克风是否已连接，且未在声音设置中被静音或禁用。听写无需麦克风也能使用。', ja: 'マイクが見つかりません。マイクが接続されていて、サウンド設定でミュートやブロックされていないか確認してください。ディクテーションはマイクなしでも使えます。', it: 'Nessun microfono trovato. Controlla che sia collegato e che non sia disattivato o bloccato nelle impostazioni audio. Il dettato funziona anche senza microfono.' },
  err_no_dictionary: { en: 'The word dictionary is not installed on this machine, so the words of this video cannot be counted.', ko: '이 컴퓨터에 단어 사전이 설치되어 있지 않아서 이 동영상의 단어를 셀 수 없어요.', zh: '这台电脑未安装单词词典，因此无法统计此视频中的单词。', ja: 'このマシンには単語辞書がインストールされていないため、この動画の単語を数えられません。', it: 'Il dizionario delle parole non è installato su questo computer, quindi non è possibile contare le parole di questo video.' },
  err_no_whisper_model: { en: 'No speech recognition model is installed: download one under “{group}” in {place}.', ko: '음성 인식 모델이 설치되어 있지 않아요: {place}의 “{group}”에서 모델을 내려받으세요.', zh: '未安装语音识别模型：请在{place}的“{group}”中下载一个模型。', ja: '音声認識モデルがインストールされていません。{place}の「{group}」からモデルをダウンロードしてください。', it: 'Nessun modello di riconoscimento vocale è installato: scaricane uno nella sezione “{group}” di {place}.' },
  err_no_multilingual_whisper_model: { en: 'No speech recognition model for this language is installed: download one marked “{any}” under “{group}” in {place}.', ko: '이 언어의 음성 인식 모델이 설치되어 있지 않아요: {place}의 “{group}”에서 “{any}”로 표시된 모델을 내려받으세요.', zh: '未安装适用于此语言的语音识别模型：请在{place}的“{group}”中下载标有“{any}”的模型。', ja: 'この言語の音声認識モデルがインストールされていません。{place}の「{group}」から「{any}」と表示されたモデルをダウンロードしてください。', it: 'Nessun modello di riconoscimento vocale per questa lingua è installato: scaricane uno indicato come “{any}” nella sezione “{group}” di {place}.' },
  err_not_built: { en: 'This section is not available yet.', ko: '이 섹션은 아직 사용할 수 없어요.', zh: '此部分暂不可用。', ja: 'このセクションはまだ利用できません。', it: 'Questa sezione non è ancora disponibile.' },
});

type Tr = (key: string, vars?: Record<string, string | number>) => string;

// Where the window downloads speech recognition models, in its own words.
const whisperPlace = (tr: Tr) => ({ group: tr('settings_engine_whisper'), place: modelsPlace(tr), any: tr('settings_model_lang_any') });

// Each known failure, by the back end's text (which stays as it is), and what the learner reads.
const RULES: [RegExp, (tr: Tr) => string][] = [
  [/no default input device|no input device|no microphone/i, (tr) => tr('err_no_microphone')],
  [/dictionary\.db not found/i, (tr) => tr('err_no_dictionary')],
  [/No Whisper model found|^no_whisper_model$/, (tr) => tr('err_no_whisper_model', whisperPlace(tr))],
  [/multilingual-model-missing/, (tr) => tr('err_no_multilingual_whisper_model', whisperPlace(tr))],
];

// The learner's text for a failure, or null when the failure's own text is the one to show.
export function learnerError(tr: Tr, error: unknown): string | null {
  const text = String(error);
  const rule = RULES.find(([re]) => re.test(text));
  return rule ? rule[1](tr) : null;
}

// The failure as shown: the learner's text where there is one, else the failure's own.
export const shownError = (tr: Tr, error: unknown): string => learnerError(tr, error) ?? String(error);

// A whole section whose commands this build does not have yet says so, without their names.
export const sectionError = (tr: Tr, error: unknown): string | null =>
  /not available in this build/i.test(String(error)) ? tr('err_not_built') : learnerError(tr, error);
