// Execution plans of every project: listed, created, or imported whole
// from an approved SDD tree.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate } from 'react-router-dom';
import { useProjects } from '../../api/lists';
import { planningApi, type ExecutionPlan } from '../../api/planning';
import { queryClient } from '../../api/queryClient';
import { Loading } from '../../components/Loading';
import { formatTime } from '../../components/time';
import { errorText } from '../../components/toast';
import '../../components/sections.css';

function CreatePlan({ projectId, onProject }: { projectId: string; onProject: (id: string) => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { projects } = useProjects();
  const [title, setTitle] = useState('');
  const [description, setDescription] = useState('');
  const [type, setType] = useState<ExecutionPlan['project_type']>('coding');
  const [mode, setMode] = useState<ExecutionPlan['run_mode']>('collaborative');
  const create = useMutation({
    mutationFn: () => planningApi.createPlan({ project_id: projectId, title: title.trim(), description, project_type: type, run_mode: mode }),
    onSuccess: (plan) => {
      void queryClient.invalidateQueries({ queryKey: ['plans'] });
      navigate(`/plans/${plan.id}`);
    },
  });
  return (
    <form
      className="form"
      aria-labelledby="create-plan-title"
      onSubmit={(e) => {
        e.preventDefault();
        if (title.trim() && projectId) create.mutate();
      }}
    >
      <h2 id="create-plan-title">{t('planning.plans.create')}</h2>
      <div className="form-row">
        <label className="grow">
          {t('planning.plans.planTitle')}
          <input value={title} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <ProjectSelect value={projectId} onChange={onProject} projects={projects} />
      </div>
      <label>
        {t('planning.plans.description')}
        <textarea rows={2} value={description} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <div className="form-row">
        <label>
          {t('planning.plans.type')}
          <select value={type} onChange={(e) => setType(e.target.value as ExecutionPlan['project_type'])}>
            <option value="coding">{t('planning.plans.type_coding')}</option>
            <option value="general">{t('planning.plans.type_general')}</option>
          </select>
        </label>
        <label>
          {t('planning.plans.runMode')}
          <select value={mode} onChange={(e) => setMode(e.target.value as ExecutionPlan['run_mode'])}>
            <option value="collaborative">{t('planning.plans.runMode_collaborative')}</option>
            <option value="autonomous">{t('planning.plans.runMode_autonomous')}</option>
          </select>
        </label>
      </div>
      {create.error && (
        <p className="form-error" role="alert">
          {errorText(create.error)}
        </p>
      )}
      <div>
        <button type="submit" className="primary" disabled={!title.trim() || !projectId || create.isPending}>
          {t('planning.plans.create')}
        </button>
      </div>
    </form>
  );
}

function ProjectSelect(props: { value: string; onChange: (id: string) => void; projects: { id: string; name: string }[] }) {
  const { t } = useTranslation();
  return (
    <label>
      {t('planning.plans.project')}
      <select value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        {props.projects.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
    </label>
  );
}

function ImportSdd({ projectId }: { projectId: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [text, setText] = useState('');
  const [invalid, setInvalid] = useState(false);
  const importing = useMutation({
    mutationFn: (tree: unknown) => planningApi.importSdd(projectId, tree),
    onSuccess: (plan) => {
      void queryClient.invalidateQueries({ queryKey: ['plans'] });
      navigate(`/plans/${plan.id}`);
    },
  });
  return (
    <form
      className="form"
      aria-labelledby="import-title"
      onSubmit={(e) => {
        e.preventDefault();
        let tree: unknown;
        try {
          tree = JSON.parse(text);
        } catch {
          return setInvalid(true);
        }
        setInvalid(false);
        importing.mutate(tree);
      }}
    >
      <h2 id="import-title">{t('planning.plans.importTitle')}</h2>
      <label>
        {t('planning.plans.importFile')}
        <input
          type="file"
          accept="application/json,.json"
          onChange={(e) => void e.target.files?.[0]?.text().then(setText)}
        />
      </label>
      <label>
        {t('planning.plans.importText')}
        <textarea rows={5} value={text} onChange={(e) => setText(e.target.value)} spellCheck={false} />
      </label>
      {(invalid || importing.error) && (
        <p className="form-error" role="alert">
          {invalid ? t('planning.plans.importInvalid') : errorText(importing.error)}
        </p>
      )}
      <div>
        <button type="submit" disabled={!text.trim() || !projectId || importing.isPending}>
          {t('planning.plans.import')}
        </button>
      </div>
    </form>
  );
}

export default function PlansPage() {
  const { t, i18n } = useTranslation();
  const { projects, loaded } = useProjects();
  const plans = useQuery({ queryKey: ['plans'], queryFn: () => planningApi.plans() });
  const [picked, setPicked] = useState('');
  const projectId = picked || projects[0]?.id || '';
  const names = new Map(projects.map((p) => [p.id, p.name]));
  return (
    <div className="page page-wide">
      <h1 id="plans-title">{t('planning.plans.title')}</h1>
      {plans.isPending && <Loading />}
      {plans.data?.length === 0 && <p className="hint">{t('planning.plans.empty')}</p>}
      {!!plans.data?.length && (
        <table className="table" aria-labelledby="plans-title">
          <thead>
            <tr>
              <th scope="col">{t('planning.plans.planTitle')}</th>
              <th scope="col">{t('planning.plans.project')}</th>
              <th scope="col">{t('planning.plans.phase')}</th>
              <th scope="col">{t('planning.plans.updated')}</th>
            </tr>
          </thead>
          <tbody>
            {plans.data.map((p) => (
              <tr key={p.id}>
                <th scope="row">
                  <Link to={`/plans/${p.id}`} aria-label={t('planning.plans.open', { title: p.title })}>
                    {p.title}
                  </Link>
                </th>
                <td>{names.get(p.project_id) ?? p.project_id}</td>
                <td>
                  <span className={`badge status-${p.phase}`}>{t(`planning.plans.phase_${p.phase}`)}</span>
                </td>
                <td>{formatTime(p.updated_at, i18n.language)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {loaded && projects.length === 0 ? (
        <p className="hint">{t('planning.plans.noProject')}</p>
      ) : (
        <div className="form-row plans-forms">
          <section className="grow">
            <CreatePlan projectId={projectId} onProject={setPicked} />
          </section>
          <section className="grow">
            <ImportSdd projectId={projectId} />
          </section>
        </div>
      )}
    </div>
  );
}
