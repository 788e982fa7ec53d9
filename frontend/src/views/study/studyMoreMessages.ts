// Texts of recording card audio in the card editor and of the study session's own states.
import { registerMessages } from '../../i18n/messages';

registerMessages({
  vc_rec_record: { en: 'Record', ko: '녹음', zh: '录音', ja: '録音', it: 'Registra' },
  vc_rec_listening: { en: 'Listening… (stop)', ko: '듣는 중… (중지)', zh: '正在收音…（停止）', ja: '聞き取り中…（停止）', it: 'Ascolto… (interrompi)' },
  vc_rec_speaking: { en: 'Recording… (stop)', ko: '녹음 중… (중지)', zh: '正在录音…（停止）', ja: '録音中…（停止）', it: 'Registrazione… (interrompi)' },
  vc_rec_stopping: { en: 'Stopping…', ko: '중지하는 중…', zh: '正在停止…', ja: '停止中…', it: 'Interruzione…' },
  vc_rec_saving: { en: 'Saving the recording…', ko: '녹음 저장 중…', zh: '正在保存录音…', ja: '録音を保存中…', it: 'Salvataggio della registrazione…' },
  vc_rec_no_speech: { en: 'No speech was heard. Press Record and say the word.', ko: '말소리가 들리지 않았어요. 녹음을 누르고 단어를 말하세요.', zh: '没有听到说话声。请点击“录音”后说出这个单词。', ja: '音声が聞き取れませんでした。「録音」を押して単語を言ってください。', it: 'Non si è sentito nessun parlato. Premi Registra e pronuncia la parola.' },
  vc_rec_failed: { en: 'Recording failed: {error}', ko: '녹음 실패: {error}', zh: '录音失败：{error}', ja: '録音に失敗しました：{error}', it: 'Registrazione non riuscita: {error}' },
  vc_rec_save_failed: { en: "Couldn't save the recording: {error}", ko: '녹음을 저장하지 못했어요: {error}', zh: '无法保存录音：{error}', ja: '録音を保存できませんでした：{error}', it: 'Impossibile salvare la registrazione: {error}' },
  vsa_esc_cancels: { en: 'Cancel listening', ko: '듣기 취소', zh: '停止收音', ja: '聞き取りをキャンセル', it: "Annulla l'ascolto" },
  vsa_key_esc: { en: 'Esc', ko: 'Esc', zh: 'Esc', ja: 'Esc', it: 'Esc', same: true },
  vsa_stopped: { en: 'Stopped listening. Press S to answer aloud again.', ko: '듣기를 멈췄어요. 다시 소리 내어 답하려면 S를 누르세요.', zh: '已停止收音。按 S 可再次口头作答。', ja: '聞き取りを停止しました。もう一度声で答えるには S を押してください。', it: 'Ascolto interrotto. Premi S per rispondere di nuovo a voce.' },
});
