// Card study: the screen's two tabs, today's study and the card browser.
import { useState } from 'react';
import { useT } from '../../i18n/useT';
import { BrowseTab } from './browse';
import { StudyTab } from './dashboard';
import './messages';
import './flowMessages';
import './studyMoreMessages';
import './study.css';

export function VocabularyStudyView() {
  const tr = useT();
  const [tab, setTab] = useState<'study' | 'browse'>('study');
  return (
    <section className="view vstudy" data-testid="view-card-study">
      <header className="vstudy-head">
        <h1 className="view-title">{tr('nav_card')}</h1>
        <div className="vstudy-tabs" role="tablist">
          {(['study', 'browse'] as const).map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={tab === t}
              className={`vstudy-tab${tab === t ? ' active' : ''}`}
              data-testid={`vstudy-tab-${t}`}
              onClick={() => setTab(t)}
            >
              {tr(t === 'study' ? 'vs_tab_study' : 'vs_tab_browse')}
            </button>
          ))}
        </div>
      </header>
      {tab === 'study' ? <StudyTab tr={tr} /> : <BrowseTab />}
    </section>
  );
}
