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

const ProjectCreate = lazy(() => import('./routes/projects/ProjectCreate'));
const ProjectSettings = lazy(() => import('./routes/projects/ProjectSettings'));
const TagsPage = lazy(() => import('./routes/tags/TagsPage'));
const AttemptPage = lazy(() => import('./routes/attempt/AttemptPage'));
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
          <Routes>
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
