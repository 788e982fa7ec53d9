// The one-time introduction to memory: once an answer used remembered subtitles, a banner says
// so and points at the memory chip; closing it keeps it closed ("llm_memory_intro_seen").
import { useState } from 'react';
import { useT } from '../../i18n/useT';
import { registerMessages } from '../../i18n/messages';
import type { KeyValueStorage } from '../../store/storage';

registerMessages({
  as_memory_intro: { en: "💡 I remembered this video's subtitles and used them in my answer. Tap the {brain} chip below to see what I referenced.", ko: '💡 이 동영상의 자막을 기억해서 답변에 활용했어요. 아래의 {brain} 칩을 누르면 참고한 내용을 볼 수 있어요.', zh: '💡 我记住了这个视频的字幕，并在回答中用到了它们。点击下方的 {brain} 标签，查看我参考了哪些内容。', ja: '💡 この動画の字幕を覚えておき、回答に使いました。下の {brain} チップをタップすると、参照した内容を確認できます。', it: '💡 Ho ricordato i sottotitoli di questo video e li ho usati nella risposta. Tocca il chip {brain} qui sotto per vedere a cosa ho fatto riferimento.' },
  as_memory_intro_close: { en: 'Got it', ko: '알겠어요', zh: '知道了', ja: 'わかりました', it: 'Ho capito' },
  as_memory_icon: { en: 'memory', ko: '메모리', zh: '记忆', ja: 'メモリー', it: 'memoria' },
});

export const MEMORY_INTRO_KEY = 'llm_memory_intro_seen';
export const MEMORY_ICON = '🧠';

// `used`: memory is on and some answer of the chat used memories.
export function MemoryIntro({ used, storage }: { used: boolean; storage: KeyValueStorage }) {
  const tr = useT();
  const [seen, setSeen] = useState(() => storage.getItem(MEMORY_INTRO_KEY) === '1');
  if (!used || seen) return null;
  const [before, after = ''] = tr('as_memory_intro').split('{brain}');
  return (
    <div className="memory-intro" role="note" data-testid="memory-intro">
      <span>
        {before}
        <span role="img" aria-label={tr('as_memory_icon')}>
          {MEMORY_ICON}
        </span>
        {after}
      </span>
      <button
        type="button"
        data-testid="memory-intro-close"
        onClick={() => {
          storage.setItem(MEMORY_INTRO_KEY, '1');
          setSeen(true);
        }}
      >
        {tr('as_memory_intro_close')}
      </button>
    </div>
  );
}
