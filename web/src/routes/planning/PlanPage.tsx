// One execution plan: its phase, its nodes and the dependencies between
// them, drawn as a diagram, and its execution started and followed live.
// The API refuses a dependency that would close a cycle and says so.
import { useMutation, useQuery } from '@tanstack/react-query';
import { lazy, Suspense, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { assistantApi } from '../../api/assistant';
import {
  planningApi,
  planPhases,
  planSchedulerJob,
  schedulesPlan,
  type FullPlan,
  type PlanPhase,
} from '../../api/planning';
import { queryClient } from '../../api/queryClient';
import { ConfirmDialog, Dialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { errorText, notify, notifyError } from '../../components/toast';
import { isBuiltIn } from '../assistant/builtIn';
import { JobLogs } from './JobLogs';
import { PlanEdges } from './PlanEdges';
import { PlanNodes } from './PlanNodes';
import '../../components/sections.css';
import './planning.css';

const PlanDiagram = lazy(() => import('./PlanDiagram'));

export const planKey = (id: string) => ['plan', id];

function StartExecution({ plan }: { plan: FullPlan }) {
  const { t } = useTranslation();
  const [every, setEvery] = useState('30');
  const start = useMutation({
    mutationFn: async () => {
      if (plan.phase !== 'executing') await planningApi.advance(plan.id, 'executing');
      const now = new Date();
      const job = (await planningApi.jobs()).find((j) => schedulesPlan(j, plan.id));
      // Its first round now, not a whole interval later.
      if (job) await planningApi.updateJob(job.id, { enabled: true, next_run_at: now.toISOString() });
      else await planningApi.createJob(planSchedulerJob(plan.id, Number(every) || 30, now));
    },
    onSuccess: () => notify(t('planning.plan.started')),
    onError: notifyError,
    onSettled: () => {
      void queryClient.invalidateQueries({ queryKey: planKey(plan.id) });
      void queryClient.invalidateQueries({ queryKey: ['cron-jobs'] });
    },
  });
  return (
    <form
      className="inline-form"
      onSubmit={(e) => {
        e.preventDefault();
        start.mutate();
      }}
    >
      <label>
        {t('planning.plan.everySeconds')}
        <input type="number" min={1} value={every} onChange={(e) => setEvery(e.target.value)} />
      </label>
      <button type="submit" className="primary" disabled={start.isPending}>
        {t('planning.plan.start')}
      </button>
    </form>
  );
}

function PlanEditor({ plan, onDone }: { plan: FullPlan; onDone: () => void }) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(plan.title);
  const [description, setDescription] = useState(plan.description);
  const [mode, setMode] = useState(plan.run_mode);
  const save = useMutation({
    mutationFn: () => planningApi.updatePlan(plan.id, { title: title.trim(), description, run_mode: mode }),
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: ['plans'] });
      onDone();
    },
  });
  return (
    <Dialog title={t('planning.plan.edit')} onClose={onDone} wide>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          if (title.trim()) save.mutate();
        }}
      >
        <label>
          {t('planning.plans.planTitle')}
          <input value={title} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label>
          {t('planning.plans.description')}
          <textarea rows={3} value={description} onChange={(e) => setDescription(e.target.value)} />
        </label>
        <label>
          {t('planning.plans.runMode')}
          <select value={mode} onChange={(e) => setMode(e.target.value as FullPlan['run_mode'])}>
            <option value="collaborative">{t('planning.plans.runMode_collaborative')}</option>
            <option value="autonomous">{t('planning.plans.runMode_autonomous')}</option>
          </select>
        </label>
        {save.error && (
          <p className="form-error" role="alert">
            {errorText(save.error)}
          </p>
        )}
        <div className="dialog-actions">
          <button type="submit" className="primary" disabled={!title.trim() || save.isPending}>
            {t('planning.plan.save')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

function Scheduler({ planId }: { planId: string }) {
  const { t } = useTranslation();
  const jobs = useQuery({ queryKey: ['cron-jobs'], queryFn: planningApi.jobs });
  const mine = jobs.data?.filter((j) => schedulesPlan(j, planId)) ?? [];
  if (!mine.length) return null;
  return (
    <section aria-labelledby="scheduler-title">
      <h2 id="scheduler-title">{t('planning.plan.schedulerRuns')}</h2>
      {mine.map((job) => (
        <JobLogs key={job.id} job={job} />
      ))}
    </section>
  );
}

export default function PlanPage() {
  const { t } = useTranslation();
  const { planId = '' } = useParams();
  const navigate = useNavigate();
  const plan = useQuery({
    queryKey: planKey(planId),
    queryFn: () => planningApi.plan(planId),
    // Nothing streams a plan: while it executes it is read again often.
    refetchInterval: (q) => (q.state.data?.phase === 'executing' ? 2000 : false),
  });
  const assistants = useQuery({ queryKey: ['assistants'], queryFn: assistantApi.assistants });
  const [phase, setPhase] = useState<PlanPhase | ''>('');
  const [format, setFormat] = useState<'flowchart' | 'mindmap'>('flowchart');
  const [deleting, setDeleting] = useState(false);
  const [editing, setEditing] = useState(false);
  const refresh = () => void queryClient.invalidateQueries({ queryKey: planKey(planId) });
  const advance = useMutation({
    mutationFn: (to: PlanPhase) => planningApi.advance(planId, to),
    onSuccess: refresh,
    onError: notifyError,
  });
  const remove = useMutation({
    mutationFn: () => planningApi.removePlan(planId),
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: ['plans'] });
      navigate('/plans');
    },
    onError: notifyError,
  });

  if (plan.isPending) return <Loading />;
  const p = plan.data;
  if (!p)
    return (
      <div className="page">
        <Link to="/plans">← {t('planning.plan.back')}</Link>
        <p role="alert">{t('planning.plan.notFound')}</p>
      </div>
    );
  const version = `${p.updated_at}:${p.nodes.map((n) => n.id + n.status + n.title + n.parent_id).join()}:${p.edges.map((e) => e.id).join()}`;
  const own = assistants.data?.filter((a) => !isBuiltIn(a)) ?? [];

  return (
    <div className="page page-wide plan-page">
      <Link to="/plans">← {t('planning.plan.back')}</Link>
      <header className="section-header">
        <h1>{p.title}</h1>
        <span className={`badge status-${p.phase}`}>{t(`planning.plans.phase_${p.phase}`)}</span>
        <button type="button" onClick={() => setEditing(true)}>
          {t('planning.plan.edit')}
        </button>
      </header>
      {editing && (
        <PlanEditor
          plan={p}
          onDone={() => {
            setEditing(false);
            refresh();
          }}
        />
      )}
      {p.description && <p>{p.description}</p>}
      {p.phase === 'executing' && (
        <p className="hint" role="status">
          {t('planning.plan.following')}
        </p>
      )}
      <div className="form-row">
        <form
          className="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (phase) advance.mutate(phase);
          }}
        >
          <label>
            {t('planning.plan.setPhase')}
            <select value={phase || p.phase} onChange={(e) => setPhase(e.target.value as PlanPhase)}>
              {planPhases.map((ph) => (
                <option key={ph} value={ph}>
                  {t(`planning.plans.phase_${ph}`)}
                </option>
              ))}
            </select>
          </label>
          <button type="submit" disabled={!phase || phase === p.phase}>
            {t('planning.plan.setPhase')}
          </button>
        </form>
        {p.phase !== 'completed' && p.phase !== 'cancelled' && <StartExecution plan={p} />}
      </div>

      <PlanNodes plan={p} assistants={own} onChanged={refresh} />
      <PlanEdges plan={p} onChanged={refresh} />

      <section aria-labelledby="diagram-title">
        <header className="section-header">
          <h2 id="diagram-title">{t('planning.plan.diagram')}</h2>
          <div role="group" aria-label={t('planning.plan.diagram')}>
            <button type="button" aria-pressed={format === 'flowchart'} onClick={() => setFormat('flowchart')}>
              {t('planning.plan.flowchart')}
            </button>
            <button type="button" aria-pressed={format === 'mindmap'} onClick={() => setFormat('mindmap')}>
              {t('planning.plan.mindmap')}
            </button>
          </div>
        </header>
        <Suspense fallback={<p className="hint">{t('planning.plan.drawing')}</p>}>
          <PlanDiagram planId={p.id} title={p.title} format={format} version={version} />
        </Suspense>
      </section>

      <Scheduler planId={p.id} />

      <div className="danger-zone">
        <button type="button" className="danger" onClick={() => setDeleting(true)}>
          {t('planning.plan.delete')}
        </button>
      </div>
      {deleting && (
        <ConfirmDialog
          title={t('planning.plan.delete')}
          text={t('planning.plan.deleteConfirm', { title: p.title })}
          onConfirm={() => {
            setDeleting(false);
            remove.mutate();
          }}
          onClose={() => setDeleting(false)}
        />
      )}
    </div>
  );
}
