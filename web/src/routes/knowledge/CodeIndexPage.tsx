// The code index of a repository: its PageIndex, built in the background
// with its progress shown and searched by question, and the knowledge
// graph's module and file summaries.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router-dom';
import { knowledgeApi } from '../../api/knowledge';
import { KnowledgeGraph } from './KnowledgeGraph';
import { PageIndexPanel } from './PageIndexPanel';
import { RepoChooser } from './ProjectScope';
import './knowledge.css';

export default function CodeIndexPage() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const repos = useQuery({ queryKey: ['repos'], queryFn: knowledgeApi.repos });
  const dir = params.get('repo') ?? repos.data?.[0]?.path ?? '';
  return (
    <section className="page page-wide" aria-labelledby="code-index-title">
      <h2 id="code-index-title">{t('knowledge.codeIndexTitle')}</h2>
      <div className="ks-toolbar">
        <RepoChooser repos={repos.data ?? []} value={dir} onChange={(path) => setParams(path ? { repo: path } : {}, { replace: true })} />
      </div>
      {repos.data?.length === 0 && <p className="hint">{t('knowledge.noRepos')}</p>}
      {dir && <PageIndexPanel workspaceDir={dir} />}
      {dir && <KnowledgeGraph workspaceDir={dir} />}
    </section>
  );
}
