import { describe, expect, it } from 'vitest';
import { decorationStyle, isLocalPattern } from './ThemeDecorations';

describe('theme decorations', () => {
  it.each([
    ['linear-gradient(45deg, #fff 25%, transparent 25%)', true],
    ['radial-gradient(circle, hsl(120 40% 50%), transparent)', true],
    ['url(https://example.test/x.png)', false],
    ['URL ( //example.test/x.png )', false],
    ['image-set("x.png" 1x)', false],
  ])('the pattern %s stays on this machine: %s', (css, local) => {
    expect(isLocalPattern(css)).toBe(local);
  });

  it('anchors by slot, with offsets, sizes and the defaults of opacity and stacking', () => {
    expect(decorationStyle({ slot: 'CornerTopRight', content: 'a.png', content_type: 'File' })).toMatchObject({
      top: 0,
      right: 0,
      zIndex: 10,
      opacity: 0.8,
      position: 'fixed',
      pointerEvents: 'none',
    });
    const pattern = decorationStyle({
      slot: 'BackgroundPattern',
      content: 'red',
      content_type: 'CssPattern',
      opacity: 0.2,
      position: { top: '40px', left: '' },
      width: '10px',
    });
    expect(pattern).toMatchObject({ top: '40px', right: 0, bottom: 0, left: 0, zIndex: -1, opacity: 0.2, width: '10px' });
    expect(decorationStyle({ slot: 'CornerBottomLeft', content: '', content_type: 'File', z_index: 3 }).zIndex).toBe(3);
  });
});
