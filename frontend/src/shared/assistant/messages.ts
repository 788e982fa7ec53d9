// Texts of the assistant's shared helpers that the learner reads: the panel's slash commands and
// the suggestions of an empty chat, which fill the input and so are asked in the learner's words.
import { registerMessages } from '../../i18n/messages';

registerMessages({
  as_cmd_clear: { en: 'Clear chat history', ko: '대화 기록 지우기', zh: '清除对话记录', ja: '会話の履歴を消去', it: 'Cancella la cronologia della conversazione' },
  as_cmd_help: { en: 'List available commands', ko: '사용할 수 있는 명령어 보기', zh: '列出可用命令', ja: '使えるコマンドを一覧表示', it: 'Elenca i comandi disponibili' },
  as_cmd_unknown: { en: 'Unknown command: {name}', ko: '알 수 없는 명령어: {name}', zh: '未知命令：{name}', ja: '不明なコマンド：{name}', it: 'Comando sconosciuto: {name}' },
  as_cmd_available: { en: 'Available commands:', ko: '사용할 수 있는 명령어:', zh: '可用命令：', ja: '使えるコマンド：', it: 'Comandi disponibili:' },

  as_sug_translate: { en: 'Translate the current subtitle', ko: '지금 자막을 번역해 주세요', zh: '翻译当前字幕', ja: '今の字幕を翻訳してください', it: 'Traduci il sottotitolo attuale' },
  as_sug_phrase: { en: 'Explain this phrase', ko: '이 표현을 설명해 주세요', zh: '解释一下这个短语', ja: 'このフレーズを説明してください', it: 'Spiegami questa espressione' },
  as_sug_word: { en: "What does 'ephemeral' mean?", ko: "'ephemeral'은 무슨 뜻이에요?", zh: '“ephemeral”是什么意思？', ja: '「ephemeral」はどういう意味ですか？', it: 'Che cosa significa “ephemeral”?' },
  as_sug_word_grammar: { en: 'Explain the grammar of “{word}”', ko: '"{word}"의 문법을 설명해 주세요', zh: '讲解“{word}”的语法', ja: '「{word}」の文法を説明してください', it: 'Spiegami la grammatica di “{word}”' },
  as_sug_word_examples: { en: 'More examples with “{word}”', ko: '"{word}"로 예문을 더 보여 주세요', zh: '多给几个“{word}”的例句', ja: '「{word}」の例文をもっと見せてください', it: 'Altri esempi con “{word}”' },
  as_sug_sentence: { en: 'Explain this sentence', ko: '이 문장을 설명해 주세요', zh: '解释一下这个句子', ja: 'この文を説明してください', it: 'Spiegami questa frase' },
  as_sug_sentence_grammar: { en: 'Explain the grammar in this sentence', ko: '이 문장의 문법을 설명해 주세요', zh: '讲解这个句子的语法', ja: 'この文の文法を説明してください', it: 'Spiegami la grammatica di questa frase' },
  as_sug_similar: { en: 'Give me similar sentences', ko: '비슷한 문장을 알려 주세요', zh: '给我一些类似的句子', ja: '似た文を教えてください', it: 'Dammi frasi simili' },
});
