import { useState, type FormEvent } from 'react';
import { AppleLogo, ChatCircle, GoogleLogo, type Icon } from '../icons';
import { useT } from '../i18n/useT';
import { authService } from '.';
import appIcon from '../assets/app-icon.svg';
import type { Provider } from './session';

const PROVIDERS: { id: Provider; labelKey: string; icon: Icon }[] = [
  { id: 'kakao', labelKey: 'login_continue_kakao', icon: ChatCircle },
  { id: 'google', labelKey: 'login_continue_google', icon: GoogleLogo },
  { id: 'apple', labelKey: 'login_continue_apple', icon: AppleLogo },
];

type Phase = 'idle' | 'sending' | 'sent';

export function SignInDialog() {
  const tr = useT();
  const [email, setEmail] = useState('');
  const [phase, setPhase] = useState<Phase>('idle');
  const [error, setError] = useState<string | null>(null);

  const withProvider = async (p: Provider) => {
    setError(null);
    try {
      await authService().signInWithProvider(p);
    } catch (e) {
      setError(String(e));
    }
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const address = email.trim();
    if (!address || phase !== 'idle') return;
    setPhase('sending');
    setError(null);
    try {
      await authService().signInWithMagicLink(address);
      setPhase('sent');
    } catch (err) {
      setPhase('idle');
      setError(String(err));
    }
  };

  const busy = phase === 'sending';
  const locked = phase !== 'idle';
  return (
    <div className="signin-page">
      <div className="signin-dialog" role="dialog" aria-labelledby="signin-title" data-testid="signin-dialog">
        <img className="signin-icon" src={appIcon} alt="" width={56} height={56} />
        <h1 id="signin-title">{tr('login_welcome')}</h1>
        <p className="signin-subtitle">{tr('login_subtitle')}</p>
        <div className="signin-providers">
          {PROVIDERS.map(({ id, labelKey, icon: Mark }) => (
            <button key={id} type="button" className={`provider provider-${id}`} disabled={busy} onClick={() => void withProvider(id)} data-testid={`signin-provider-${id}`}>
              <Mark size={18} weight="fill" aria-hidden="true" />
              <span>{tr(labelKey)}</span>
            </button>
          ))}
        </div>
        <div className="signin-divider">
          <span>{tr('login_or_email')}</span>
        </div>
        <form className="signin-email" onSubmit={(e) => void submit(e)}>
          <input
            type="email"
            aria-label={tr('login_email_label')}
            placeholder={tr('login_email_placeholder')}
            value={email}
            disabled={locked}
            onChange={(e) => setEmail(e.target.value)}
            data-testid="signin-email"
          />
          <button type="submit" className="primary" disabled={locked || !email.trim()} data-testid="signin-email-submit">
            {phase === 'sending' ? tr('login_sending') : phase === 'sent' ? tr('login_email_sent') : tr('login_get_link')}
          </button>
        </form>
        <p className={`signin-foot${error && phase !== 'sent' ? ' error' : ''}`} data-testid="signin-message">
          {phase === 'sent' ? tr('login_sent_message') : error ?? tr('login_privacy')}
        </p>
      </div>
    </div>
  );
}
