// The application: server state, routes with bookmarkable addresses, and the
// shell around them. The board is part of the first bundle; every other
// screen loads when first opened.
import { QueryClientProvider } from '@tanstack/react-query';
import { lazy, Suspense } from 'react';
import { BrowserRouter, Navigate, Route, Routes } from 'react-router-dom';
import { queryClient } from './api/queryClient';
import { BoardPage } from './routes/board/BoardPage';
import { Home } from './routes/Home';
import { NotFound } from './routes/NotFound';
import { Loading } from './components/Loading';
import { Shell } from './shell/Shell';
import { StartupGate } from './shell/StartupGate';
import { FirstRun } from './routes/onboarding/FirstRun';
import { UpdateBanner } from './routes/settings/UpdateBanner';
import { ThemeDecorations } from './routes/settings/ThemeDecorations';

const ProjectCreate = lazy(() => import('./routes/projects/ProjectCreate'));
const ProjectSettings = lazy(() => import('./routes/projects/ProjectSettings'));
const TagsPage = lazy(() => import('./routes/tags/TagsPage'));
const AttemptPage = lazy(() => import('./routes/attempt/AttemptPage'));
const AccountPage = lazy(() => import('./routes/remote/AccountPage'));
const OrganizationsPage = lazy(() => import('./routes/remote/OrganizationsPage'));
const OrganizationPage = lazy(() => import('./routes/remote/OrganizationPage'));
const SharedProjectsPage = lazy(() => import('./routes/remote/SharedProjectsPage'));
const IssuesPage = lazy(() => import('./routes/remote/IssuesPage'));
const MigrationPage = lazy(() => import('./routes/remote/MigrationPage'));
const PeersPage = lazy(() => import('./routes/peers/PeersPage'));
const SettingsPage = lazy(() => import('./routes/settings/SettingsPage'));
const Onboarding = lazy(() => import('./routes/onboarding/Onboarding'));
const MemoryPage = lazy(() => import('./routes/knowledge/MemoryPage'));
const CodeIndexPage = lazy(() => import('./routes/knowledge/CodeIndexPage'));
const SkillsPage = lazy(() => import('./routes/skills/SkillsPage'));
const SkillDetailPage = lazy(() => import('./routes/skills/SkillDetailPage'));
const MarketplacePage = lazy(() => import('./routes/skills/MarketplacePage'));
const McpPage = lazy(() => import('./routes/skills/McpPage'));
const SignalsPage = lazy(() => import('./routes/signals/SignalsPage'));
const WorkItemsPage = lazy(() => import('./routes/signals/WorkItemsPage'));
const AssistantHome = lazy(() => import('./routes/assistant/AssistantHome'));
const AssistantPage = lazy(() => import('./routes/assistant/AssistantPage'));
const ApprovalQueue = lazy(() => import('./routes/assistant/ApprovalQueue'));
const SchedulesPage = lazy(() => import('./routes/planning/SchedulesPage'));
const PlansPage = lazy(() => import('./routes/planning/PlansPage'));
const PlanPage = lazy(() => import('./routes/planning/PlanPage'));
const UsagePage = lazy(() => import('./routes/usage/UsagePage'));

export function App() {
  return (
    <QueryClientProvider client={queryClient}>
      <StartupGate>
        <BrowserRouter>
          <FirstRun />
          <UpdateBanner />
          <ThemeDecorations />
          <Routes>
            <Route path="onboarding" element={<Lazy><Onboarding /></Lazy>} />
            <Route element={<Shell />}>
              <Route index element={<Home />} />
              <Route path="projects" element={<Navigate to="/" replace />} />
              <Route path="projects/new" element={<Lazy><ProjectCreate /></Lazy>} />
              <Route path="projects/:projectId/settings" element={<Lazy><ProjectSettings /></Lazy>} />
              <Route path="projects/:projectId" element={<BoardPage />} />
              <Route
                path="projects/:projectId/tasks/:taskId/attempts/:attemptId"
                element={<Lazy><AttemptPage /></Lazy>}
              />
              <Route path="projects/:projectId/tasks/:taskId/*" element={<BoardPage />} />
              <Route path="tags" element={<Lazy><TagsPage /></Lazy>} />
              <Route path="remote" element={<Lazy><AccountPage /></Lazy>} />
              <Route path="remote/organizations" element={<Lazy><OrganizationsPage /></Lazy>} />
              <Route path="remote/organizations/:orgId" element={<Lazy><OrganizationPage /></Lazy>} />
              <Route path="remote/organizations/:orgId/projects" element={<Lazy><SharedProjectsPage /></Lazy>} />
              <Route path="remote/projects/:projectId" element={<Lazy><IssuesPage /></Lazy>} />
              <Route path="remote/migrate" element={<Lazy><MigrationPage /></Lazy>} />
              <Route path="peers" element={<Lazy><PeersPage /></Lazy>} />
              <Route path="settings/*" element={<Lazy><SettingsPage /></Lazy>} />
              <Route path="memory" element={<Lazy><MemoryPage /></Lazy>} />
              <Route path="code-index" element={<Lazy><CodeIndexPage /></Lazy>} />
              <Route path="skills" element={<Lazy><SkillsPage /></Lazy>} />
              <Route path="skills/:skillId" element={<Lazy><SkillDetailPage /></Lazy>} />
              <Route path="marketplace" element={<Lazy><MarketplacePage /></Lazy>} />
              <Route path="mcp" element={<Lazy><McpPage /></Lazy>} />
              <Route path="signals" element={<Lazy><SignalsPage /></Lazy>} />
              <Route path="work-items" element={<Lazy><WorkItemsPage /></Lazy>} />
              <Route path="assistant" element={<Lazy><AssistantHome /></Lazy>} />
              <Route path="assistant/approvals" element={<Lazy><ApprovalQueue /></Lazy>} />
              <Route path="assistant/:assistantId" element={<Lazy><AssistantPage /></Lazy>} />
              <Route path="schedules" element={<Lazy><SchedulesPage /></Lazy>} />
              <Route path="plans" element={<Lazy><PlansPage /></Lazy>} />
              <Route path="plans/:planId" element={<Lazy><PlanPage /></Lazy>} />
              <Route path="usage/*" element={<Lazy><UsagePage /></Lazy>} />
              <Route path="*" element={<NotFound />} />
            </Route>
          </Routes>
        </BrowserRouter>
      </StartupGate>
    </QueryClientProvider>
  );
}

function Lazy({ children }: { children: React.ReactNode }) {
  return <Suspense fallback={<Loading />}>{children}</Suspense>;
}
