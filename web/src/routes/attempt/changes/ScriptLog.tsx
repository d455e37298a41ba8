// The live output of one script run, line by line (virtualized, following
// the tail unless the user scrolled up), error output marked.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useEffect, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { changeStreams, type RawLogsDocument } from '../../../api/changes';
import { useLive } from '../../../api/useLive';
import { atBottom } from '../tail';

const rowHeight = 18;
// Colour and cursor sequences of terminal output: the log shows the text.
// eslint-disable-next-line no-control-regex
const escapes = /\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\r(?!\n)/g;

interface Line {
  text: string;
  error: boolean;
}

function linesOf(doc: RawLogsDocument | undefined): Line[] {
  const lines: Line[] = [];
  let open: Line | null = null;
  for (const chunk of doc?.entries ?? []) {
    if (!chunk) continue;
    const error = chunk.type === 'STDERR';
    const parts = chunk.content.replace(escapes, '').split('\n');
    parts.forEach((part, i) => {
      if (i === 0 && open && open.error === error) open.text += part;
      else lines.push((open = { text: part, error }));
    });
    if (parts.at(-1) === '') {
      lines.pop();
      open = null;
    }
  }
  return lines;
}

export function ScriptLog({ processId, label }: { processId: string; label: string }) {
  const { t } = useTranslation();
  const live = useLive<RawLogsDocument>(changeStreams.rawLogs(processId), { initial: { entries: [] } });
  const lines = useMemo(() => linesOf(live.doc), [live.doc]);
  const scroller = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const virtualizer = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 30,
  });
  useEffect(() => {
    if (following.current && lines.length) virtualizer.scrollToIndex(lines.length - 1, { align: 'end' });
  }, [lines, virtualizer]);
  return (
    <div
      ref={scroller}
      className="script-log"
      role="log"
      aria-label={label}
      tabIndex={0}
      onScroll={(e) => {
        const el = e.currentTarget;
        following.current = atBottom(el.scrollTop, el.clientHeight, el.scrollHeight);
      }}
    >
      {lines.length === 0 && <p className="hint">{t('changes.scripts.noOutput')}</p>}
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {virtualizer.getVirtualItems().map((v) => {
          const line = lines[v.index]!;
          return (
            <div
              key={v.key}
              className={line.error ? 'log-line log-stderr' : 'log-line'}
              style={{ position: 'absolute', top: 0, left: 0, height: rowHeight, transform: `translateY(${v.start}px)` }}
            >
              {line.text}
            </div>
          );
        })}
      </div>
    </div>
  );
}
