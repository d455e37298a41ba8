// One changed file: its header with the line counts and the editor button,
// and its diff, unified or side by side, virtualized line by line. Files
// whose contents were not sent, binary files and very large diffs are folded.
import { useVirtualizer } from '@tanstack/react-virtual';
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { fileUrl } from '../../../api/changes';
import { isBinary, isImage, type ChangedFile } from './fileTree';
import { linesOf, splitRows, unifiedRows, type Row } from './lineDiff';
import '../../../components/diff.css';

export type DiffLayout = 'unified' | 'split';

// Above this many lines a diff waits for the user to ask for it.
const largeLines = 5000;
const rowHeight = 20;

const sign = { equal: ' ', del: '-', add: '+' } as const;

function Cells({ row, side }: { row: Row | null; side?: 'old' | 'new' }) {
  if (!row) return <span className="diff-cell diff-empty" />;
  if (row.kind === 'hunk') return <span className="diff-cell diff-hunk">{row.text}</span>;
  return (
    <span className={`diff-cell diff-${row.kind}`}>
      {side !== 'new' && <span className="diff-ln">{row.old ?? ''}</span>}
      {side !== 'old' && <span className="diff-ln">{row.new ?? ''}</span>}
      <span className="diff-sign">{sign[row.kind]}</span>
      <span className="diff-text">{row.text}</span>
    </span>
  );
}

function Lines({ file, layout }: { file: ChangedFile; layout: DiffLayout }) {
  const { t } = useTranslation();
  const scroller = useRef<HTMLDivElement>(null);
  const unified = useMemo(() => unifiedRows(file.diff.oldContent, file.diff.newContent), [file.diff]);
  const split = useMemo(() => (layout === 'split' ? splitRows(unified) : []), [layout, unified]);
  const count = layout === 'split' ? split.length : unified.length;
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowHeight,
    overscan: 20,
  });
  if (count === 0) return <p className="hint">{t('changes.diff.noLineChanges')}</p>;
  return (
    <div ref={scroller} className="diff-lines" tabIndex={0} role="region" aria-label={t('changes.diff.linesOf', { path: file.path })}>
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative', minWidth: '100%' }}>
        {virtualizer.getVirtualItems().map((v) => (
          <div
            key={v.key}
            className={layout === 'split' ? 'diff-row diff-row-split' : 'diff-row'}
            style={{ position: 'absolute', top: 0, left: 0, minWidth: '100%', height: rowHeight, transform: `translateY(${v.start}px)` }}
          >
            {layout === 'split' ? (
              <>
                <Cells row={split[v.index]!.left} side="old" />
                <Cells row={split[v.index]!.right} side="new" />
              </>
            ) : (
              <Cells row={unified[v.index]!} />
            )}
          </div>
        ))}
      </div>
    </div>
  );
}

export function FileDiff(props: {
  attemptId: string;
  agentDir: string | null;
  file: ChangedFile;
  layout: DiffLayout;
  onOpen: (path: string) => void;
}) {
  const { t } = useTranslation();
  const { file } = props;
  const { diff } = file;
  const [shown, setShown] = useState<string | null>(null);
  const lines = useMemo(() => linesOf(diff.oldContent).length + linesOf(diff.newContent).length, [diff]);
  const binary = isBinary(diff);
  const large = lines > largeLines && shown !== file.key;
  // The raw file route serves paths below the agent's working directory.
  const dir = props.agentDir ? `${props.agentDir}/` : null;
  const below = dir && file.path.startsWith(dir) ? file.path.slice(dir.length) : file.path;
  const preview = diff.change !== 'deleted' && isImage(file.path) && (binary || diff.contentOmitted || file.path.endsWith('.svg'));

  return (
    <article className="file-diff" aria-label={file.path}>
      <header className="file-diff-header">
        <h3>{file.path}</h3>
        <span className="badge">{t(`changes.kind.${diff.change}`)}</span>
        {diff.change === 'renamed' && diff.oldPath && <span className="hint">{t('changes.diff.from', { path: diff.oldPath })}</span>}
        {diff.additions != null && <span className="diff-count-add">+{diff.additions}</span>}
        {diff.deletions != null && <span className="diff-count-del">−{diff.deletions}</span>}
        {diff.change !== 'deleted' && (
          <button type="button" onClick={() => props.onOpen(file.path)}>
            {t('changes.openInEditor')}
          </button>
        )}
      </header>
      {preview && <img className="file-preview" src={fileUrl(props.attemptId, below)} alt={t('changes.diff.preview', { path: file.path })} />}
      {diff.contentOmitted ? (
        <p className="hint">{t('changes.diff.omitted')}</p>
      ) : binary ? (
        <p className="hint">{t('changes.diff.binary')}</p>
      ) : large ? (
        <p className="hint">
          {t('changes.diff.large', { lines })}{' '}
          <button type="button" onClick={() => setShown(file.key)}>
            {t('changes.diff.showLarge')}
          </button>
        </p>
      ) : (
        <Lines file={file} layout={props.layout} />
      )}
    </article>
  );
}
