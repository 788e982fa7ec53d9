// The desktop around the player: the media session, keep-awake, notifications, reminders and
// the files the program was asked to open.
import type { Invoke } from './call';

export interface NotifyStatus {
  local_enabled: boolean;
  // `configured`: everything the channel needs is set.
  telegram: { enabled: boolean; configured?: boolean; chat_id: string; token_set: boolean };
  email: { enabled: boolean; configured?: boolean; from: string; to: string; smtp_host: string; smtp_port: string; password_set: boolean };
}

export interface NotifySendResult {
  channel: string;
  ok: boolean;
  error?: string | null;
}

export function shellClient(call: Invoke) {
  return {
    mediaSessionMetadata: (a: { title: string; durationSecs: number; videoId: number | null }) => call<null>('media_session_metadata', a),
    mediaSessionPlayback: (a: { playing: boolean; positionSecs: number }) => call<null>('media_session_playback', a),
    notifyClearSecret: (a: { channel: string }) => call<null>('notify_clear_secret', a),
    notifySendTest: (a: { title: string; body: string }) => call<NotifySendResult[]>('notify_send_test', a),
    notifySetSecret: (a: { channel: string; value: string }) => call<null>('notify_set_secret', a),
    notifyStatus: () => call<NotifyStatus>('notify_status', {}),
    remindersGetAutostart: () => call<boolean>('reminders_get_autostart', {}),
    remindersSetAutostart: (a: { enabled: boolean }) => call<null>('reminders_set_autostart', a),
    setPlaybackKeepawake: (a: { active: boolean }) => call<null>('set_playback_keepawake', a),
    takeOpenedFiles: () => call<string[]>('take_opened_files', {}),
  };
}
