// User and agent text as Markdown. Raw HTML in it is dropped, never inserted,
// and links open outside the window.
import ReactMarkdown from 'react-markdown';

// `imageUrl` maps an image's address as written to where it is served from.
export function Markdown({ text, imageUrl }: { text: string; imageUrl?: (src: string) => string }) {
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
