// The first-run model set-up's texts.
import { registerMessages } from '../i18n/messages';

registerMessages({
  wizard_title: { en: 'Set up offline AI' },
  wizard_subtitle: { en: 'The best AI for your PC' },
  wizard_reason_low: {
    en: "Low memory — we'll skip on-device chat and just get captions + voice. Use an external AI in Settings for chat.",
  },
  wizard_reason_mid: { en: 'For these specs, the light and fast {model} fits nicely.' },
  wizard_reason_high: { en: 'Plenty of memory — the accurate, fast {model} runs smoothly.' },
  wizard_will_download: { en: 'Will download' },
  wizard_offline: { en: "You're offline — connect to the internet to download models." },
  wizard_get_recommended: { en: 'Get recommended' },
  wizard_choose_manually: { en: 'Choose manually' },
  wizard_later: { en: "I'll do it later" },
  wizard_back: { en: 'Back' },
  wizard_downloading: { en: 'Downloading — {model} {percent}%' },
  wizard_reason_no_engine: { en: 'The on-device chat engine is not installed on this machine, so we\'ll just get captions + voice. Use an external AI in Settings for chat.' },
  wizard_failed: { en: 'Download failed: ' },
  wizard_failed_network: { en: 'Downloading a model needs an internet connection: check it and try again.' },
});
