import { afterEach, describe, expect, it } from 'vitest';
import { fileUrl, pathParts, speakerImageUrl } from './fileUrl';

describe('file URLs', () => {
  afterEach(() => {
    delete window.__VELLUMORA_MEDIA__;
  });

  it('puts media on the loopback media server when the shell gave its address', () => {
    window.__VELLUMORA_MEDIA__ = 'http://127.0.0.1:4100/abc';
    expect(fileUrl('localvideo', '/home/u/My clip#1.mp4')).toBe('http://127.0.0.1:4100/abc/%2Fhome%2Fu%2FMy%20clip%231.mp4');
    expect(fileUrl('speakerimg', 'ann.jpg')).toBe('speakerimg://localhost/ann.jpg');
  });

  it('falls back to the custom scheme without a media server', () => {
    expect(fileUrl('localvideo', '/a b.mp4')).toBe('localvideo://localhost/%2Fa%20b.mp4');
    window.__VELLUMORA_MEDIA__ = 'javascript:alert(1)';
    expect(fileUrl('localvideo', '/a.mp4')).toBe('localvideo://localhost/%2Fa.mp4');
  });

  it('passes data URLs through and gives nothing for no picture', () => {
    expect(speakerImageUrl('data:image/png;base64,AA')).toBe('data:image/png;base64,AA');
    expect(speakerImageUrl('')).toBeNull();
    expect(speakerImageUrl('p.png')).toBe('speakerimg://localhost/p.png');
    expect(pathParts('C:\\a\\\\b/c/')).toEqual(['C:', 'a', 'b', 'c']);
  });
});
