// "Image / clip" of a card: a picture through the file chooser (its bytes are stored), a clip
// through the shell's open dialog (its path is stored), shown once stored.
import { useRef, useState } from 'react';
import { invoke } from '../../bridge/invoke';
import { openDialog } from '../../bridge/shell';
import { pictureErrorText, scalePicture } from '../../shared/pictureScale';
import { useT } from '../../i18n/useT';
import { CARD_PICTURE_MAX_SIDE, CLIP_EXTENSIONS, mediaErrorKey, pictureUrl, storeClip, storePicture, type StoredMedia } from './cardMedia';
import './cardMessages';

interface Props {
  value: StoredMedia | null;
  onChange: (m: StoredMedia | null) => void;
  // Asked once a new picture or clip is stored, when one is present; false keeps the old one.
  beforeReplace?: () => Promise<boolean>;
  testId: string;
}

export function MediaPicker({ value, onChange, beforeReplace, testId }: Props) {
  const tr = useT();
  const fileInput = useRef<HTMLInputElement>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const store = async (work: () => Promise<StoredMedia>) => {
    setBusy(true);
    setError(null);
    try {
      const stored = await work();
      if (!value || !beforeReplace || (await beforeReplace())) onChange(stored);
    } catch (e) {
      const text = pictureErrorText(tr, e);
      const key = mediaErrorKey(text);
      setError(key ? tr(key) : tr('vc_nc_media_failed', { error: text }));
    } finally {
      setBusy(false);
    }
  };
  const pickClip = async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({ title: tr('vc_nc_clip_title'), filters: [{ name: tr('vc_nc_clip_filter'), extensions: CLIP_EXTENSIONS }] });
    } catch (e) {
      setError(tr('vc_nc_media_failed', { error: String(e) }));
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (path) await store(() => storeClip(invoke, path));
  };

  const picture = value ? pictureUrl(value.path, value.kind) : null;
  return (
    <div className="vc-media" data-testid={testId}>
      <span>{tr('vc_nc_media')}</span>
      <div className="vstudy-row">
        <button type="button" data-testid={`${testId}-picture`} disabled={busy} onClick={() => fileInput.current?.click()}>
          {tr('vc_nc_picture')}
        </button>
        <button type="button" data-testid={`${testId}-clip`} disabled={busy} onClick={() => void pickClip()}>
          {tr('vc_nc_clip')}
        </button>
        {value && (
          <button type="button" data-testid={`${testId}-clear`} disabled={busy} onClick={() => onChange(null)}>
            {tr('vc_ed_remove_media')}
          </button>
        )}
        {busy && <span className="vstudy-muted">{tr('vc_nc_storing')}</span>}
      </div>
      <input
        ref={fileInput}
        type="file"
        accept="image/*"
        className="vc-hidden"
        tabIndex={-1}
        data-testid={`${testId}-file`}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) void store(async () => storePicture(invoke, new Uint8Array((await scalePicture(file, CARD_PICTURE_MAX_SIDE)).bytes)));
        }}
      />
      {picture && <img className="vc-picture" src={picture} alt="" data-testid={`${testId}-preview`} />}
      {value?.kind === 'video' && <span data-testid={`${testId}-clip-name`}>{tr('vc_clip_label')}: {value.file}</span>}
      {error && (
        <p className="vstudy-error" role="alert" data-testid={`${testId}-error`}>
          {error}
        </p>
      )}
    </div>
  );
}
