import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { mentionAt } from '../routes/task/MarkdownField';
import { Markdown, plainParagraphs } from './Markdown';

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

describe('plainParagraphs', () => {
  it.each([
    ['Looking at the code.', ['Looking at the code.']],
    ['one\n\n  two\nlines  ', ['one', 'two\nlines']],
    ['**bold**', null],
    ['a [link](x)', null],
    ['- item', null],
    ['1. first', null],
    ['    code', null],
    ['line  \nbreak', null],
    ['Title\n===', null],
    ['a &amp; b', null],
    ['<b>x</b>', null],
    ['version 1.2 is out - soon', ['version 1.2 is out - soon']],
  ])('%j', (text, expected) => {
    expect(plainParagraphs(text)).toEqual(expected);
  });

  it('renders plain text as the parser would', () => {
    const paragraphs = (text: string) =>
      [...render(<Markdown text={text} />).container.querySelectorAll('p')].map((p) => p.textContent);
    for (const text of ['one\n\ntwo\nlines', 'version 1.2 is out - soon']) {
      // A trailing emphasis sends the same text through the parser.
      expect(paragraphs(`${text}\n\n*x*`).slice(0, -1)).toEqual(paragraphs(text));
    }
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
