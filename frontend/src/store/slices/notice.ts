// The frame's single toast.
import type { Notice, NoticeKind } from '../types';
import type { SliceCreator } from './context';

export interface NoticeSlice {
  notification: Notice | null;
  notify(message: string, kind?: NoticeKind): void;
  dismissNotification(): void;
}

export const createNoticeSlice: SliceCreator<NoticeSlice> = ({ set }) => {
  let noticeId = 0;
  return {
    notification: null,
    notify: (message, kind = 'error') => set({ notification: { id: ++noticeId, message, kind } }),
    dismissNotification: () => set({ notification: null }),
  };
};
