// Choosing a repository on disk: the git repositories found nearby, or any
// folder reached through the file-system routes' folder browser.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { api } from '../../api/endpoints';
import { errorText } from '../../components/toast';

export function RepoPicker({ onPick }: { onPick: (path: string, name: string) => void }) {
  const { t } = useTranslation();
  const [path, setPath] = useState<string | undefined>(undefined);
  const [browsing, setBrowsing] = useState(false);
  const nearby = useQuery({ queryKey: ['git-repos'], queryFn: () => api.gitRepos(), staleTime: 60_000 });
  const listing = useQuery({
    queryKey: ['directory', path],
    queryFn: () => api.listDirectory(path),
    enabled: browsing,
  });
  const current = listing.data?.current_path;
  const parent = current && current !== '/' ? current.replace(/\/[^/]+\/?$/, '') || '/' : null;
  const baseName = (p: string) => p.replace(/\/+$/, '').split('/').pop() || p;

  return (
    <div className="repo-picker">
      <h3>{t('project.nearby')}</h3>
      {nearby.isPending && <p role="status">{t('project.searching')}</p>}
      {nearby.error && <p className="form-error">{errorText(nearby.error)}</p>}
      <ul className="plain-list picker-list">
        {nearby.data?.repos.map((r) => (
          <li key={r.path}>
            <button type="button" className="link" onClick={() => onPick(r.path, r.name)}>
              {r.name}
            </button>{' '}
            <span className="hint">{r.path}</span>
          </li>
        ))}
      </ul>
      <button type="button" onClick={() => setBrowsing((b) => !b)} aria-expanded={browsing}>
        {t('project.browse')}
      </button>
      {browsing && (
        <div className="browser">
          <div className="browser-path">
            <code>{current ?? '…'}</code>
            {parent && (
              <button type="button" onClick={() => setPath(parent)}>
                {t('project.up')}
              </button>
            )}
            {current && (
              <button type="button" onClick={() => onPick(current, baseName(current))}>
                {t('project.useFolder')}
              </button>
            )}
          </div>
          {listing.error && <p className="form-error">{errorText(listing.error)}</p>}
          <ul className="plain-list picker-list">
            {listing.data?.entries
              .filter((e) => e.is_directory)
              .map((e) => (
                <li key={e.path}>
                  <button type="button" className="link" onClick={() => setPath(e.path)}>
                    {e.name}
                  </button>
                  {e.is_git_repo && (
                    <>
                      {' '}
                      <span className="badge">{t('project.gitRepo')}</span>{' '}
                      <button type="button" onClick={() => onPick(e.path, e.name)}>
                        {t('project.addRepository')}
                      </button>
                    </>
                  )}
                </li>
              ))}
          </ul>
        </div>
      )}
      <ManualPath onPick={onPick} baseName={baseName} />
    </div>
  );
}

// A path typed in; not a form of its own, since the picker sits inside the project's form.
function ManualPath({ onPick, baseName }: { onPick: (path: string, name: string) => void; baseName: (p: string) => string }) {
  const { t } = useTranslation();
  const [value, setValue] = useState('');
  const add = () => {
    const p = value.trim();
    if (!p) return;
    onPick(p, baseName(p));
    setValue('');
  };
  return (
    <div className="inline-form">
      <label>
        {t('project.path')}
        <input
          value={value}
          onChange={(e) => setValue(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              add();
            }
          }}
          placeholder="/home/me/code/app"
        />
      </label>
      <button type="button" onClick={add}>
        {t('project.addRepository')}
      </button>
    </div>
  );
}
