// Model text as Markdown. The text is untrusted: raw HTML is dropped, never rendered,
// pictures are not fetched (their description shows), and a link opens only as https or mailto
// through the shell, whose refusal shows as a notice.
import { memo } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { api } from '../../api';
import { t } from '../../i18n/t';
import { appStore } from '../../store';
import './messages';

export function isOpenableLink(href: string | undefined): href is string {
  if (!href) return false;
  try {
    const url = new URL(href);
    return url.protocol === 'https:' || url.protocol === 'mailto:';
  } catch {
    return false;
  }
}

export async function openModelLink(href: string | undefined): Promise<void> {
  const s = appStore.getState();
  if (!isOpenableLink(href)) {
    s.notify(t(s.uiLang, 'as_link_blocked'), 'info');
    return;
  }
  try {
    await api.media.openUrl({ url: href });
  } catch (e) {
    s.notify(t(s.uiLang, 'as_link_refused', { error: String(e) }));
  }
}

const components: Components = {
  a: ({ href, children }) => (
    <a
      href={isOpenableLink(href) ? href : undefined}
      rel="noreferrer noopener"
      onClick={(e) => {
        e.preventDefault();
        void openModelLink(href);
      }}
    >
      {children}
    </a>
  ),
  img: ({ alt }) => <span className="md-image-alt">{alt ? `[${alt}]` : ''}</span>,
};

export const Markdown = memo(function Markdown({ text }: { text: string }) {
  return (
    <div className="md">
      <ReactMarkdown remarkPlugins={[remarkGfm]} components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
});
