// The memory of a project, or the global one: its entries and how they are
// found, the memory mode, full scans, hot zones and research plans.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { MemoryEntries } from './MemoryEntries';
import { MemoryMode } from './MemoryMode';
import { MemoryScans } from './MemoryScans';
import { HotZones } from './HotZones';
import { ResearchPlans } from './ResearchPlans';
import { ScannedSearch } from './ScannedSearch';
import { ProjectChooser, RepoChooser, useProjectRepos, useScopeProject } from './ProjectScope';
import './knowledge.css';

export default function MemoryPage() {
  const { t } = useTranslation();
  const [projectId, setProjectId] = useScopeProject();
  const repos = useProjectRepos(projectId);
  const [chosenRepo, setRepo] = useState('');
  const repo = chosenRepo || repos[0]?.path || '';

  return (
    <section className="page page-wide" aria-labelledby="memory-title">
      <h2 id="memory-title">{t('knowledge.memoryTitle')}</h2>
      <div className="ks-toolbar">
        <ProjectChooser value={projectId} onChange={setProjectId} globalLabel={t('knowledge.global')} />
        {projectId && <RepoChooser repos={repos} value={repo} onChange={setRepo} />}
      </div>
      <MemoryMode />
      <MemoryEntries projectId={projectId} />
      {projectId && repo && <MemoryScans projectId={projectId} workspaceDir={repo} />}
      {projectId && <HotZones projectId={projectId} />}
      {repo && <ResearchPlans projectId={projectId} workspaceDir={repo} />}
      <ScannedSearch />
    </section>
  );
}
