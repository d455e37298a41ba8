// The conversation as a virtualized list over the store: only the rows in
// view are drawn, entries not shown take no height, rows whose page is on its
// way hold their place, and the view keeps to the end while the user is
// there and stays put once they scrolled up.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import type { ApprovalAnswer, NormalizedEntry } from '../../api/conversation';
import type { ConversationStore } from './conversationStore';
import { EntryView, type EntryActions } from './EntryView';
import { atBottom } from './tail';

// What the rows can do; stable across renders, so rows redraw only when their entry changed.
export type ConversationActions = Omit<EntryActions, 'onAnswer'> & {
  onAnswer: (processId: string, approvalId: string, answer: ApprovalAnswer) => Promise<unknown>;
};

interface Props {
  store: ConversationStore;
  actions: ConversationActions;
  emptyText: string;
}

const settleDelay = 80;

const RowView = memo(function RowView({
  entry,
  processId,
  actions,
}: {
  entry: NormalizedEntry | null | undefined;
  processId: string;
  actions: ConversationActions;
}) {
  const { t } = useTranslation();
  const entryActions = useMemo(
    () => ({ ...actions, onAnswer: (id: string, a: ApprovalAnswer) => actions.onAnswer(processId, id, a) }),
    [actions, processId],
  );
  if (entry === undefined) return <p className="entry hint entry-pending">{t('conversation.loadingEntry')}</p>;
  return entry ? <EntryView entry={entry} actions={entryActions} /> : null;
});

export function Conversation({ store, actions, emptyText }: Props) {
  const { t } = useTranslation();
  const version = useSyncExternalStore(store.subscribe, store.getVersion);
  const count = store.length;
  const scroller = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroller.current,
    estimateSize: () => 80,
    // Rows only ever join at the end, so an index names the same row from one frame to the next.
    overscan: 4,
  });
  const items = virtualizer.getVirtualItems();
  const first = items[0]?.index ?? 0;
  const last = items.at(-1)?.index ?? -1;

  const jumps = store.jumps;
  useEffect(() => {
    following.current = true;
  }, [jumps]);
  // After every drawing, rows measured included, while the user keeps to the end.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (following.current && el && el.scrollTop + el.clientHeight < el.scrollHeight) el.scrollTop = el.scrollHeight;
  });
  // Pages are asked for where the view settles, not for every row it passes on the way.
  useEffect(() => {
    if (last < 0) return;
    const timer = setTimeout(() => store.ensure(first, last), settleDelay);
    return () => clearTimeout(timer);
  }, [store, first, last, version]);

  return (
    <div
      ref={scroller}
      className="conversation"
      role="log"
      aria-label={t('conversation.log')}
      tabIndex={0}
      onScroll={(e) => {
        const el = e.currentTarget;
        following.current = atBottom(el.scrollTop, el.clientHeight, el.scrollHeight);
      }}
    >
      {count === 0 && <p className="hint">{emptyText}</p>}
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
        {items.map((v) => {
          const row = store.at(v.index);
          return (
            <div
              key={row.key}
              data-index={v.index}
              ref={virtualizer.measureElement}
              className="conversation-row"
              style={{ transform: `translateY(${v.start}px)` }}
            >
              <RowView entry={row.entry} processId={row.processId} actions={actions} />
            </div>
          );
        })}
      </div>
    </div>
  );
}
