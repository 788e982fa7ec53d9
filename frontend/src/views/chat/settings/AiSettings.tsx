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
  ais_general: { en: 'General', ko: '일반', zh: '通用', ja: '一般', it: 'Generali' },
  ais_prompts: { en: 'Prompts', ko: '프롬프트', zh: '提示词', ja: 'プロンプト', it: 'Prompt' },
  ais_voice: { en: 'Voice', ko: '음성', zh: '语音', ja: '音声', it: 'Voce' },
  ais_skills: { en: 'Skills', ko: '스킬', zh: '技能', ja: 'スキル', it: 'Skill' },
  ais_connectors: { en: 'Connectors', ko: '커넥터', zh: '连接器', ja: 'コネクタ', it: 'Connettori' },
  ais_plugins: { en: 'Plugins', ko: '플러그인', zh: '插件', ja: 'プラグイン', it: 'Plug-in' },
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
