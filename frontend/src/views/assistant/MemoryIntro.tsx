// The one-time introduction to memory: once an answer used remembered subtitles, a banner says
// so and points at the memory chip; closing it keeps it closed ("llm_memory_intro_seen").
import { useState } from 'react';
import { useT } from '../../i18n/useT';
import { registerMessages } from '../../i18n/messages';
import type { KeyValueStorage } from '../../store/storage';

registerMessages({
  as_memory_intro: { en: "💡 I remembered this video's subtitles and used them in my answer. Tap the {brain} chip below to see what I referenced." },
  as_memory_intro_close: { en: 'Got it' },
  as_memory_icon: { en: 'memory' },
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
