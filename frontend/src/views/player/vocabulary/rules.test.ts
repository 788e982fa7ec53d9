// "My cards" statuses, read from the card list as the back end writes it.
import { describe, expect, it } from 'vitest';
import { cardStatus } from './rules';

const DAY = 86_400_000;
const now = 100 * DAY;

describe('card status in My cards', () => {
  it.each([
    [{ cardId: 'a', targetWord: 'x' }, { key: 'voc_status_new' }],
    [{ cardId: 'a', targetWord: 'x', lastReviewMs: now - 3 * DAY, intervalDays: 2 }, { key: 'voc_status_due' }],
    [{ cardId: 'a', targetWord: 'x', lastReviewMs: now - DAY / 2, intervalDays: 3 }, { key: 'voc_status_days', days: 3 }],
  ])('%j is %j', (card, want) => {
    expect(cardStatus(card, now)).toEqual(want);
  });
});
