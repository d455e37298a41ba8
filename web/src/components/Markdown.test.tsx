import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { mentionAt } from '../routes/task/MarkdownField';
import { Markdown } from './Markdown';

describe('Markdown', () => {
  it('renders Markdown and drops raw HTML instead of inserting it', () => {
    const { container } = render(
      <Markdown text={'**bold** [link](https://example.com)\n\n<img src=x onerror="alert(1)"><script>alert(2)</script>\n\n<b>raw</b>'} />,
    );
    expect(container.querySelector('strong')?.textContent).toBe('bold');
    expect(container.querySelector('a')?.getAttribute('target')).toBe('_blank');
    expect(container.querySelector('script, b, img[onerror]')).toBeNull();
  });
  it('refuses script addresses in links', () => {
    const { container } = render(<Markdown text={'[x](javascript:alert(1))'} />);
    expect(container.querySelector('a')?.getAttribute('href') ?? '').not.toMatch(/^javascript:/);
  });
});

describe('mentionAt', () => {
  it.each([
    ['see @src/ma', 11, { start: 4, query: 'src/ma' }],
    ['@', 1, { start: 0, query: '' }],
    ['mail a@b', 8, null],
    ['@done ', 6, null],
  ])('%j at %i', (text, caret, expected) => {
    expect(mentionAt(text, caret)).toEqual(expected);
  });
});
