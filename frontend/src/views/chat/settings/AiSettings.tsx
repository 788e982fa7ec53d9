// The AI chat view's settings, one section at a time: General, Prompts, Voice, Skills,
// Connectors and Plugins.
import { useState } from 'react';
import { useT } from '../../../i18n/useT';
import { registerMessages } from '../../../i18n/messages';
import { ConnectorsSection } from './ConnectorsSection';
import { GeneralSection } from './GeneralSection';
import { PluginsSection } from './PluginsSection';
import { PromptsSection } from './PromptsSection';
import { SkillsSection } from './SkillsSection';
import { VoiceSection } from './VoiceSection';
import './settingsMessages';

registerMessages({
  ais_general: { en: 'General' },
  ais_prompts: { en: 'Prompts' },
  ais_voice: { en: 'Voice' },
  ais_skills: { en: 'Skills' },
  ais_connectors: { en: 'Connectors' },
  ais_plugins: { en: 'Plugins' },
});

const SECTIONS = ['general', 'prompts', 'voice', 'skills', 'connectors', 'plugins'] as const;
type Section = (typeof SECTIONS)[number];

export function AiSettings() {
  const tr = useT();
  const [section, setSection] = useState<Section>('general');
  return (
    <div className="ai-settings" data-testid="ai-settings">
      <nav className="ai-settings-nav" role="tablist" aria-label={tr('ch_settings')}>
        {SECTIONS.map((s) => (
          <button key={s} type="button" role="tab" aria-selected={section === s} data-testid={`ais-tab-${s}`} onClick={() => setSection(s)}>
            {tr(`ais_${s}`)}
          </button>
        ))}
      </nav>
      <div className="ai-settings-body" role="tabpanel">
        {section === 'general' && <GeneralSection />}
        {section === 'prompts' && <PromptsSection />}
        {section === 'voice' && <VoiceSection />}
        {section === 'skills' && <SkillsSection />}
        {section === 'connectors' && <ConnectorsSection />}
        {section === 'plugins' && <PluginsSection />}
      </div>
    </div>
  );
}
