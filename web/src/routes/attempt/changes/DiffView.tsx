// The live diff of an attempt: per repository a tree of its changed files
// and the diff of the one picked, as the stream changes it.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { changeStreams, type DiffDocument, type RepoWithTargetBranch } from '../../../api/changes';
import { useLive } from '../../../api/useLive';
import { FileDiff, type DiffLayout } from './FileDiff';
import { changedFiles, fileName, folderTree, type ChangedFile, type Folder } from './fileTree';

const layoutKey = 'zelqo.diffLayout';

function Tree({ folder, picked, onPick }: { folder: Folder; picked: string | undefined; onPick: (key: string) => void }) {
  const { t } = useTranslation();
  return (
    <ul>
      {folder.folders.map((f) => (
        <li key={`d:${f.name}`}>
          <span className="tree-folder">{f.name}/</span>
          <Tree folder={f} picked={picked} onPick={onPick} />
        </li>
      ))}
      {folder.files.map((file) => (
        <li key={file.key}>
          <button
            type="button"
            className={`tree-file change-${file.diff.change}`}
            aria-current={file.key === picked ? 'true' : undefined}
            title={file.path}
            onClick={() => onPick(file.key)}
          >
            <span className="tree-mark" aria-hidden="true">
              {t(`changes.mark.${file.diff.change}`)}
            </span>
            <span className="visually-hidden">{t(`changes.kind.${file.diff.change}`)}: </span>
            {fileName(file.path)}
            {file.diff.additions != null && <span className="diff-count-add">+{file.diff.additions}</span>}
            {file.diff.deletions != null && <span className="diff-count-del">−{file.diff.deletions}</span>}
          </button>
        </li>
      ))}
    </ul>
  );
}

export function DiffView(props: {
  attemptId: string;
  agentDir: string | null;
  repos: RepoWithTargetBranch[];
  onOpen: (path: string) => void;
}) {
  const { t } = useTranslation();
  const live = useLive<DiffDocument>(changeStreams.diff(props.attemptId), { initial: { entries: {} } });
  const files = changedFiles(live.doc);
  const [picked, setPicked] = useState<string | undefined>();
  const [layout, setLayout] = useState<DiffLayout>(() => (localStorage.getItem(layoutKey) as DiffLayout) || 'unified');
  const chosen = files.find((f) => f.key === picked) ?? files[0];
  const pick = (l: DiffLayout) => {
    localStorage.setItem(layoutKey, l);
    setLayout(l);
  };
  const byRepo = (repo: RepoWithTargetBranch): ChangedFile[] =>
    files.filter((f) => f.diff.repoId === repo.id || (!f.diff.repoId && f.path.startsWith(`${repo.name}/`)));

  return (
    <section className="diff-view" aria-label={t('changes.diff.title')}>
      <div className="diff-toolbar">
        <span className="hint">
          {live.state === 'connecting' ? t('changes.diff.loading') : t('changes.diff.files', { count: files.length })}
        </span>
        <div role="group" aria-label={t('changes.diff.layout')}>
          <button type="button" aria-pressed={layout === 'unified'} onClick={() => pick('unified')}>
            {t('changes.diff.unified')}
          </button>
          <button type="button" aria-pressed={layout === 'split'} onClick={() => pick('split')}>
            {t('changes.diff.split')}
          </button>
        </div>
      </div>
      {files.length === 0 && live.state !== 'connecting' && <p className="hint">{t('changes.diff.none')}</p>}
      {files.length > 0 && (
        <div className="diff-body">
          <nav className="file-tree" aria-label={t('changes.diff.tree')}>
            {props.repos.map((repo) => {
              const mine = byRepo(repo);
              if (mine.length === 0) return null;
              return <Tree key={repo.id} folder={folderTree(mine)} picked={chosen?.key} onPick={setPicked} />;
            })}
          </nav>
          {chosen && (
            <FileDiff attemptId={props.attemptId} agentDir={props.agentDir} file={chosen} layout={layout} onOpen={props.onOpen} />
          )}
        </div>
      )}
    </section>
  );
}
