// The raw output of one run, standard error marked, as the program wrote
// it: one unwrapped line per row (so rows need no measuring), virtualized,
// following the end like the conversation, redrawn at most once per frame.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LiveDocument } from '../../api/live';
import { sessionStreams } from '../../api/sessions';
import { applyEntryOps, type EntryLog } from './entryLog';
import { atBottom } from './tail';

// The height of a row in pixels, as the style sheet sets it.
const rawLineHeight = 18;

function useRawLog(processId: string): EntryLog | null {
  const [log, setLog] = useState<{ log: EntryLog | null; version: number }>({ log: null, version: 0 });
  useEffect(() => {
    const doc = new LiveDocument<EntryLog>(sessionStreams.rawLogs(processId), {
      initial: null,
      apply: (d, ops) => applyEntryOps(d as EntryLog | null, ops),
    });
    let frame: number | null = null;
    const off = doc.subscribe(() => {
      if (frame !== null) return;
      frame = requestAnimationFrame(() => {
        frame = null;
        const current = doc.get().doc ?? null;
        setLog({ log: current, version: current?.version ?? 0 });
      });
    });
    return () => {
      off();
      doc.close();
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [processId]);
  return log.log;
}

export function RawLogs({ processId, title }: { processId: string; title: string }) {
  const { t } = useTranslation();
  const log = useRawLog(processId);
  const slots = log?.slots ?? [];
  const scroller = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const virtualizer = useVirtualizer({
    count: slots.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rawLineHeight,
    overscan: 20,
  });
  useLayoutEffect(() => {
    const el = scroller.current;
    if (following.current && el && el.scrollTop + el.clientHeight < el.scrollHeight) el.scrollTop = el.scrollHeight;
  });
  return (
    <div
      ref={scroller}
      className="raw-logs"
      role="log"
      aria-label={title}
      tabIndex={0}
      onScroll={(e) => {
        const el = e.currentTarget;
        following.current = atBottom(el.scrollTop, el.clientHeight, el.scrollHeight);
      }}
    >
      {slots.length === 0 && <p className="hint">{t('conversation.noOutput')}</p>}
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {virtualizer.getVirtualItems().map((v) => {
          const slot = slots[v.index];
          const text = slot && typeof slot.content === 'string' ? slot.content : '';
          return (
            <div
              key={v.key}
              className={`conversation-row raw-line${slot?.type === 'STDERR' ? ' raw-stderr' : ''}`}
              style={{ transform: `translateY(${v.start}px)` }}
            >
              {text}
            </div>
          );
        })}
      </div>
    </div>
  );
}
