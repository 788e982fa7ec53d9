// The first-run model set-up's texts.
import { registerMessages } from '../i18n/messages';

registerMessages({
  wizard_title: { en: 'Set up offline AI', ko: '오프라인 AI 설정', zh: '设置离线 AI', ja: 'オフライン AI の設定', it: "Configura l'IA offline" },
  wizard_subtitle: { en: 'The best AI for your PC', ko: '내 PC에 가장 알맞은 AI', zh: '最适合你电脑的 AI', ja: 'お使いの PC に最適な AI', it: "L'IA migliore per il tuo PC" },
  wizard_reason_low: { en: "Low memory — we'll skip on-device chat and just get captions + voice. Use an external AI in Settings for chat.", ko: '메모리가 부족해요. 기기 내 대화는 건너뛰고 자막과 음성만 받을게요. 대화에는 설정에서 외부 AI를 사용하세요.', zh: '内存较小：我们将跳过本机对话，只获取字幕和语音功能。如需对话，请在“设置”中使用外部 AI。', ja: 'メモリが少ないため、端末上のチャットは省き、字幕と音声だけを用意します。チャットには設定から外部の AI を使ってください。', it: "Memoria scarsa: salteremo la chat sul dispositivo e installeremo solo sottotitoli e voce. Per la chat usa un'IA esterna nelle Impostazioni." },
  wizard_reason_mid: { en: 'For these specs, the light and fast {model} fits nicely.', ko: '이 사양에는 가볍고 빠른 {model}이(가) 잘 맞아요.', zh: '按这台电脑的配置，轻快的 {model} 正合适。', ja: 'このスペックなら、軽くて速い {model} がぴったりです。', it: 'Con queste caratteristiche, {model}, leggero e veloce, è la scelta giusta.' },
  wizard_reason_high: { en: 'Plenty of memory — the accurate, fast {model} runs smoothly.', ko: '메모리가 넉넉해요. 정확하고 빠른 {model}이(가) 원활하게 돌아가요.', zh: '内存充足：准确又快速的 {model} 可以流畅运行。', ja: 'メモリが十分にあるので、正確で速い {model} が快適に動きます。', it: 'Memoria in abbondanza: {model}, preciso e veloce, funziona senza problemi.' },
  wizard_will_download: { en: 'Will download', ko: '다운로드 항목', zh: '将下载', ja: 'ダウンロードするもの', it: 'Da scaricare' },
  wizard_offline: { en: "You're offline — connect to the internet to download models.", ko: '오프라인 상태예요. 모델을 다운로드하려면 인터넷에 연결하세요.', zh: '你当前处于离线状态，请连接互联网以下载模型。', ja: 'オフラインです。モデルをダウンロードするにはインターネットに接続してください。', it: 'Sei offline: connettiti a internet per scaricare i modelli.' },
  wizard_get_recommended: { en: 'Get recommended', ko: '추천 모델 받기', zh: '获取推荐配置', ja: 'おすすめを入手', it: 'Scarica i consigliati' },
  wizard_choose_manually: { en: 'Choose manually', ko: '직접 선택', zh: '手动选择', ja: '手動で選ぶ', it: 'Scegli manualmente' },
  wizard_later: { en: "I'll do it later", ko: '나중에 할게요', zh: '稍后再说', ja: 'あとで設定する', it: 'Lo farò più tardi' },
  wizard_back: { en: 'Back', ko: '이전', zh: '返回', ja: '戻る', it: 'Indietro' },
  wizard_downloading: { en: 'Downloading — {model} {percent}%', ko: '다운로드 중 — {model} {percent}%', zh: '正在下载：{model} {percent}%', ja: 'ダウンロード中 — {model} {percent}%', it: 'Download in corso: {model} {percent}%' },
  wizard_reason_no_engine: { en: 'The on-device chat engine is not installed on this machine, so we\'ll just get captions + voice. Use an external AI in Settings for chat.', ko: '이 컴퓨터에는 기기 내 대화 엔진이 설치되어 있지 않아서 자막과 음성만 받을게요. 대화에는 설정에서 외부 AI를 사용하세요.', zh: '这台电脑未安装本机对话引擎，因此我们只获取字幕和语音功能。如需对话，请在“设置”中使用外部 AI。', ja: 'このマシンには端末上のチャットエンジンがインストールされていないため、字幕と音声だけを用意します。チャットには設定から外部の AI を使ってください。', it: "Il motore di chat sul dispositivo non è installato su questo computer, quindi installeremo solo sottotitoli e voce. Per la chat usa un'IA esterna nelle Impostazioni." },
  wizard_failed: { en: 'Download failed: ', ko: '다운로드 실패: ', zh: '下载失败： ', ja: 'ダウンロードに失敗しました： ', it: 'Download non riuscito: ' },
  wizard_failed_network: { en: 'Downloading a model needs an internet connection: check it and try again.', ko: '모델을 다운로드하려면 인터넷 연결이 필요해요. 연결을 확인하고 다시 시도하세요.', zh: '下载模型需要联网：请检查网络连接后重试。', ja: 'モデルのダウンロードにはインターネット接続が必要です。接続を確認してもう一度お試しください。', it: 'Per scaricare un modello serve una connessione a internet: controllala e riprova.' },
});
