// Learner profile: the level per language, goals, topics and notes, kept as one record in the
// "learner_profile" setting. Each change saves the whole record; a failed save puts the
// previous record back and says so, except for free text, which is kept for another try.
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/invoke';
import { formatDate } from '../i18n/format';
import { useT } from '../i18n/useT';
import { withLevel, levelOf } from '../store/learner';
import { loadLearnerProfile, storeLearnerProfile, type LearnerProfile } from '../shared/learnerProfile';
import { appStore, useApp } from '../store';
import { assessLevel, type LevelEntry } from '../shared/levelAssessment';
import { FocusAreas, MemoryFacts } from './ProfileMemory';
import { Skills } from './Skills';
import { Timeline } from './Timeline';
import type { Fact } from './timeline';
import { Loaded, errorText, useLoader } from './useLoader';
import { api } from '../api';
import './messages';

export const LEVELS = ['A1', 'A2', 'B1', 'B2', 'C1', 'C2'];
export const SAVED_MS = 1600;

// Typed topics split at commas and added once each, without regard to case.
export function addTopics(current: string[], typed: string): string[] {
  const out = [...current];
  for (const raw of typed.split(',')) {
    const t = raw.trim();
    if (t && !out.some((x) => x.toLowerCase() === t.toLowerCase())) out.push(t);
  }
  return out;
}

export { weekStart } from './timeline';

// What the English row says about the learner's own level beside the AI's last estimate; an
// estimate with "+" agrees with the level it belongs to.
export function levelAgreement(self: string | undefined, ai: string | undefined): { key: string; vars?: Record<string, string> } {
  if (self && ai) return ai.replace(/\+$/, '') === self ? { key: 'settings_profile_agree' } : { key: 'settings_profile_differ', vars: { self, ai } };
  if (self) return { key: 'settings_profile_by_you' };
  if (ai) return { key: 'settings_profile_ai_estimate', vars: { level: ai } };
  return { key: 'settings_profile_not_set' };
}

function parseHistory(raw: string | null): LevelEntry[] {
  try {
    const v = raw ? JSON.parse(raw) : [];
    return Array.isArray(v) ? v.filter((e) => e && typeof e.level === 'string') : [];
  } catch {
    return [];
  }
}

function parseFacts(raw: string | null): Fact[] {
  try {
    const v = raw ? JSON.parse(raw) : [];
    return Array.isArray(v) ? v.filter((f) => f && typeof f.text === 'string') : [];
  } catch {
    return [];
  }
}

interface ProfileData {
  profile: LearnerProfile;
  languages: { code: string; name: string }[];
  history: LevelEntry[];
  facts: Fact[];
}

async function loadProfile(): Promise<ProfileData> {
  // A stored profile that is not a record shows as an empty one.
  const [profile, learnerLangs, content, history, memory] = await Promise.all([
    loadLearnerProfile(invoke).then((p) => p ?? {}),
    // Each of these reads falls back to an empty profile part, which the section shows as unset.
    api.settings.learnerLanguages().catch(() => []),
    api.settings.contentLangs().catch(() => []),
    api.settings.settingGet({ key: 'learner_level_history' }).catch(() => null),
    api.settings.settingGet({ key: 'learner_memory' }).catch(() => null),
  ]);
  const codes = (Array.isArray(learnerLangs) ? learnerLangs : []).map((l) => (typeof l === 'string' ? l : String((l as { code?: string })?.code ?? ''))).filter(Boolean);
  if (!codes.includes('en')) codes.unshift('en');
  const nameOf = (c: string) => (Array.isArray(content) ? content.find((x) => x.code === c)?.labelEn : undefined) ?? c.toUpperCase();
  return {
    profile,
    languages: codes.map((code) => ({ code, name: nameOf(code) })),
    history: parseHistory(history),
    facts: parseFacts(memory),
  };
}

function ProfileForm({
  initial,
  languages,
  initialHistory,
  facts,
}: {
  initial: LearnerProfile;
  languages: ProfileData['languages'];
  initialHistory: LevelEntry[];
  facts: Fact[];
}) {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const [profile, setProfile] = useState<LearnerProfile>(initial);
  const [saved, setSaved] = useState(false);
  const [topicText, setTopicText] = useState('');
  const [assessing, setAssessing] = useState(false);
  const [assessment, setAssessment] = useState('');
  const [history, setHistory] = useState(initialHistory);
  const aiLevel = history.at(-1)?.level;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const save = async (next: LearnerProfile, keepOnFailure = false) => {
    const before = profile;
    setProfile(next);
    try {
      await storeLearnerProfile(invoke, next);
      setSaved(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setSaved(false), SAVED_MS);
    } catch (e) {
      if (keepOnFailure) {
        appStore.getState().notify(`${tr('settings_profile_not_stored')}: ${errorText(e)}`, 'error');
      } else {
        setProfile(before);
        appStore.getState().notify(`${tr('settings_profile_undone')}: ${errorText(e)}`, 'error');
      }
    }
  };
  const reassess = async () => {
    setAssessing(true);
    setAssessment('');
    try {
      const entry = await assessLevel(invoke);
      setAssessment(entry ? tr('settings_profile_estimated', { level: entry.level }) : tr('settings_profile_assess_failed'));
      if (entry) setHistory((h) => [...h, entry].slice(-10));
    } catch {
      setAssessment(tr('settings_profile_assess_failed'));
    } finally {
      setAssessing(false);
    }
  };
  const topics = Array.isArray(profile.topics) ? profile.topics : [];
  const commitTopics = () => {
    if (!topicText.trim()) return;
    const next = addTopics(topics, topicText);
    setTopicText('');
    if (next.length !== topics.length) void save({ ...profile, topics: next });
  };
  const text = (key: 'goals' | 'notes', label: string, area = false) => {
    const props = {
      defaultValue: typeof profile[key] === 'string' ? (profile[key] as string) : '',
      onBlur: (e: { target: { value: string } }) => e.target.value !== (profile[key] ?? '') && void save({ ...profile, [key]: e.target.value }, true),
      'data-testid': `settings-profile-${key}`,
    };
    return (
      <label className="settings-field">
        <span>{label}</span>
        {area ? <textarea rows={3} {...props} /> : <input {...props} />}
      </label>
    );
  };
  return (
    <div className="settings-stack">
      <div className="settings-row">
        <strong>{tr('settings_profile_level')}</strong>
        {saved && (
          <span className="muted" role="status" data-testid="settings-profile-saved">
            {tr('settings_profile_saved')}
          </span>
        )}
      </div>
      <p className="muted">{tr('settings_profile_level_hint')}</p>
      <div className="settings-row-start">
        <button type="button" disabled={assessing} onClick={() => void reassess()} data-testid="settings-profile-reassess">
          {tr('settings_profile_reassess')}
        </button>
        {assessment && (
          <span role="status" data-testid="settings-profile-assessment">
            {assessment}
          </span>
        )}
      </div>
      {languages.map((l) => {
        const mine = levelOf(profile, l.code);
        const aiBase = l.code === 'en' ? aiLevel?.replace(/\+$/, '') : undefined;
        const agreement = l.code === 'en' ? levelAgreement(mine || undefined, aiLevel) : null;
        return (
          <div key={l.code} className="settings-field" data-testid={`settings-profile-level-${l.code}`}>
            <div className="settings-row">
              <span>{l.name}</span>
              <span className="segmented">
                {LEVELS.map((lv) => (
                  <button
                    key={lv}
                    type="button"
                    aria-pressed={mine === lv}
                    className={`${mine === lv ? 'active' : ''}${aiBase === lv ? ' ai-estimate' : ''}`}
                    title={aiBase === lv ? tr('settings_profile_ai_estimate', { level: aiLevel ?? lv }) : undefined}
                    onClick={() => void save(withLevel(profile, l.code, lv) as LearnerProfile)}
                  >
                    {lv}
                  </button>
                ))}
              </span>
            </div>
            {agreement && (
              <p className="muted" data-testid="settings-profile-agreement">
                {tr(agreement.key, agreement.vars)}
              </p>
            )}
          </div>
        );
      })}
      {history.length > 0 && (
        <div className="settings-field" data-testid="settings-profile-history">
          <strong>{tr('settings_profile_ai_history')}</strong>
          <ul className="settings-history">
            {[...history].reverse().map((h, i) => (
              <li key={`${h.date}-${i}`}>
                {formatDate(lang, h.date, 'date')}: {h.level}
                {h.rationale ? ` — ${h.rationale}` : ''}
              </li>
            ))}
          </ul>
        </div>
      )}
      <Skills />
      <FocusAreas />
      <strong>{tr('settings_profile_about')}</strong>
      {text('goals', tr('settings_profile_goals'))}
      <div className="settings-field">
        <label htmlFor="settings-profile-topics">{tr('settings_profile_topics')}</label>
        <div className="chips" data-testid="settings-profile-chips">
          {topics.map((t) => (
            <span key={t} className="chip">
              {t}
            </span>
          ))}
        </div>
        <input
          id="settings-profile-topics"
          value={topicText}
          onChange={(e) => setTopicText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' || e.key === ',') {
              e.preventDefault();
              commitTopics();
            } else if (e.key === 'Backspace' && topicText === '' && topics.length > 0) {
              void save({ ...profile, topics: topics.slice(0, -1) });
            }
          }}
          onBlur={commitTopics}
          data-testid="settings-profile-topics"
        />
      </div>
      {text('notes', tr('settings_profile_notes'), true)}
      <strong>{tr('settings_timeline_title')}</strong>
      <Timeline history={history} facts={facts} />
      <MemoryFacts initial={facts} />
    </div>
  );
}

export function ProfileSection() {
  const [state, retry] = useLoader(loadProfile);
  return (
    <Loaded state={state} retry={retry}>
      {(d) => <ProfileForm initial={d.profile} languages={d.languages} initialHistory={d.history} facts={d.facts} />}
    </Loaded>
  );
}
