// Prompts: saved system prompts for the chat, one chosen at a time, and the Prompt Builder.
import { useState } from 'react';
import { useT } from '../../../i18n/useT';
import { browserStorage } from '../../../store/storage';
import { newId } from '../../../shared/assistant/chatText';
import { DEFAULT_CHAT_SETTINGS, readChatSettings, writeChatSettings } from '../chatSettings';
import { PromptBuilder } from './PromptBuilder';
import { readTemplates, writeTemplates, type PromptTemplate } from './promptRules';

export function PromptsSection() {
  const tr = useT();
  const storage = browserStorage();
  const [templates, setTemplates] = useState<PromptTemplate[]>(() => readTemplates(storage));
  const [activeId, setActiveId] = useState<string | null>(() => readChatSettings(storage).activeTemplateId);
  const [name, setName] = useState('');
  const [content, setContent] = useState('');

  const update = (list: PromptTemplate[]) => {
    writeTemplates(storage, list);
    setTemplates(list);
  };
  const use = (t: PromptTemplate | null) => {
    const s = readChatSettings(storage);
    writeChatSettings(storage, { ...s, activeTemplateId: t?.id ?? null, systemPrompt: t?.content ?? DEFAULT_CHAT_SETTINGS.systemPrompt });
    setActiveId(t?.id ?? null);
  };

  return (
    <div className="ais-section" data-testid="ais-prompts">
      <ul className="ais-list">
        <li>
          <span>{tr('ais_prompt_default')}</span>
          <button type="button" disabled={activeId == null} onClick={() => use(null)}>
            {activeId == null ? tr('ais_prompt_in_use') : tr('ais_prompt_use')}
          </button>
        </li>
        {templates.map((t) => (
          <li key={t.id} data-testid="ais-prompt">
            <span>{t.name}</span>
            <button type="button" disabled={activeId === t.id} onClick={() => use(t)}>
              {activeId === t.id ? tr('ais_prompt_in_use') : tr('ais_prompt_use')}
            </button>
            <button
              type="button"
              onClick={() => {
                update(templates.filter((x) => x.id !== t.id));
                if (activeId === t.id) use(null);
              }}
            >
              {tr('ais_delete')}
            </button>
          </li>
        ))}
      </ul>
      <form
        className="ais-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!name.trim() || !content.trim()) return;
          update([...templates, { id: newId(), name: name.trim(), content: content.trim() }]);
          setName('');
          setContent('');
        }}
      >
        <label>
          {tr('ais_prompt_name')} <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label>
          {tr('ais_prompt_content')} <textarea rows={5} value={content} onChange={(e) => setContent(e.target.value)} />
        </label>
        <p className="ais-hint">{tr('ais_prompt_hint')}</p>
        <button type="submit" disabled={!name.trim() || !content.trim()}>
          {tr('ais_prompt_save')}
        </button>
      </form>
      <PromptBuilder onSave={(n, c) => update([...templates, { id: newId(), name: n, content: c }])} />
    </div>
  );
}
