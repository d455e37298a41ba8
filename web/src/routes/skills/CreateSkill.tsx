// A new skill of one's own, written by the skill host with a tool to start.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { skillsApi } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { Dialog } from '../../components/Dialog';
import { errorText } from '../../components/toast';

export function CreateSkill({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [f, setF] = useState({ skill_id: '', name: '', description: '', runtime: 'typescript', tool: '', toolDescription: '', dependencies: '' });
  const create = useMutation({
    mutationFn: () =>
      skillsApi.create({
        skill_id: f.skill_id.trim(),
        name: f.name.trim(),
        description: f.description.trim() || undefined,
        runtime: f.runtime,
        scope: 'global',
        tools: f.tool.trim() ? [{ name: f.tool.trim(), description: f.toolDescription.trim() }] : [],
        dependencies: f.dependencies.split(',').map((d) => d.trim()).filter(Boolean),
      }),
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: ['skill-plugins'] });
      onClose();
      navigate(`/skills/${encodeURIComponent(f.skill_id.trim())}`);
    },
  });
  return (
    <Dialog title={t('skills.create')} onClose={onClose}>
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          if (f.skill_id.trim() && f.name.trim()) create.mutate();
        }}
      >
        <label>
          {t('skills.skillId')}
          <input required value={f.skill_id} onChange={(e) => setF({ ...f, skill_id: e.target.value })} />
        </label>
        <label>
          {t('skills.name')}
          <input required value={f.name} onChange={(e) => setF({ ...f, name: e.target.value })} />
        </label>
        <label>
          {t('skills.description')}
          <textarea rows={2} value={f.description} onChange={(e) => setF({ ...f, description: e.target.value })} />
        </label>
        <label>
          {t('skills.runtime')}
          <select value={f.runtime} onChange={(e) => setF({ ...f, runtime: e.target.value })}>
            <option value="typescript">TypeScript</option>
            <option value="javascript">JavaScript</option>
          </select>
        </label>
        <label>
          {t('skills.firstTool')}
          <input value={f.tool} onChange={(e) => setF({ ...f, tool: e.target.value })} />
        </label>
        <label>
          {t('skills.toolDescription')}
          <input value={f.toolDescription} onChange={(e) => setF({ ...f, toolDescription: e.target.value })} />
        </label>
        <label>
          {t('skills.dependencies')}
          <input value={f.dependencies} onChange={(e) => setF({ ...f, dependencies: e.target.value })} />
        </label>
        {create.error && <p role="alert" className="form-error">{errorText(create.error)}</p>}
        <div className="dialog-actions">
          <button type="button" onClick={onClose}>
            {t('knowledge.cancel')}
          </button>
          <button type="submit" className="primary" disabled={create.isPending}>
            {t('skills.createSubmit')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
