// For the views' pure reducers: a change that would leave the record as it was answers the record
// itself, so that nothing is drawn again and a caller can tell by identity that the event did
// nothing.
export const unless = <S>(same: boolean, s: S, next: () => S): S => (same ? s : next());
