// User and agent text as Markdown. Raw HTML in it is dropped, never inserted,
// and links open outside the window. Text with nothing Markdown would act on
// skips the parser: a live conversation draws many such lines a second.
import ReactMarkdown from 'react-markdown';

const markup = /[*_`#[\]()<>!|~\\&=]/;
const blockStart = /^( {4}|\t| {0,3}([-+]|\d+[.)])(\s|$))/m;

// The paragraphs of text Markdown would render as plain paragraphs; null for any other text.
export function plainParagraphs(text: string): string[] | null {
  if (markup.test(text) || blockStart.test(text) || / {2}\n/.test(text)) return null;
  return text
    .split(/\n\s*\n/)
    .map((p) => p.trim())
    .filter(Boolean);
}

// `imageUrl` maps an image's address as written to where it is served from.
export function Markdown({ text, imageUrl }: { text: string; imageUrl?: (src: string) => string }) {
  const plain = plainParagraphs(text);
  if (plain)
    return (
      <div className="markdown">
        {plain.map((p, i) => (
          <p key={i}>{p}</p>
        ))}
      </div>
    );
  return (
    <div className="markdown">
      <ReactMarkdown
        skipHtml
        components={{
          a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noreferrer noopener" />,
          img: ({ node: _node, src, ...props }) => (
            <img {...props} src={imageUrl && typeof src === 'string' ? imageUrl(src) : src} loading="lazy" />
          ),
        }}
      >
        {text}
      </ReactMarkdown>
    </div>
  );
}
