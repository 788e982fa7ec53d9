// A mail to support from the program's menu or the help section, its subject naming the version.
import { api } from '../api';
import { getVersion } from '../bridge/shell';

export const SUPPORT_EMAIL = import.meta.env.VITE_SUPPORT_EMAIL || 'support@vellumora.app';

export async function contactSupport(): Promise<void> {
  let subject = 'Vellumora';
  try {
    subject = `Vellumora ${await getVersion()}`;
  } catch {
    /* the subject goes without a version */
  }
  // Without a mail program nothing opens; the menu item has nothing else to undo, but the log says why.
  await api.media
    .openUrl({ url: `mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent(subject)}` })
    .catch((e) => console.warn('contact support: no mail program opened:', e));
}
