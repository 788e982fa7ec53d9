// A word card's picture on its front; cards with a clip or nothing show nothing here.
import { pictureUrl } from './cardMedia';

export function CardPicture({ card }: { card: Record<string, unknown> | undefined }) {
  const url = pictureUrl(typeof card?.mediaPath === 'string' ? card.mediaPath : null, typeof card?.mediaKind === 'string' ? card.mediaKind : null);
  if (!url) return null;
  return <img className="vc-picture" src={url} alt="" data-testid="study-picture" />;
}
