// Switching a skill on or off; a refusal lists the requirements not met.
import { useMutation } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ApiError } from '../../api/client';
import { skillsApi } from '../../api/skills';
import { queryClient } from '../../api/queryClient';
import { errorText } from '../../components/toast';

interface Failure {
  requirement_type: string;
  message: string;
}

function failuresOf(error: unknown): Failure[] {
  if (!(error instanceof ApiError)) return [];
  const data = error.errorData as { failures?: Failure[] } | null;
  return Array.isArray(data?.failures) ? data.failures : [];
}

export function EnableButton({ id, name, enabled }: { id: string; name: string; enabled: boolean }) {
  const { t } = useTranslation();
  const [shown, setShown] = useState<boolean | null>(null);
  const on = shown ?? enabled;
  const toggle = useMutation({
    mutationFn: () => (on ? skillsApi.disable(id) : skillsApi.enable(id)),
    onSuccess: () => {
      setShown(!on);
      void queryClient.invalidateQueries({ queryKey: ['skill-plugins'] });
      void queryClient.invalidateQueries({ queryKey: ['skill-configs'] });
    },
  });
  const failures = failuresOf(toggle.error);
  return (
    <span className="enable-control">
      <button
        type="button"
        aria-pressed={on}
        aria-label={on ? t('skills.disableNamed', { name }) : t('skills.enableNamed', { name })}
        onClick={() => toggle.mutate()}
        disabled={toggle.isPending}
      >
        {on ? t('skills.disable') : t('skills.enable')}
      </button>
      {toggle.error && (
        <span role="alert" className="form-error">
          {failures.length ? failures.map((f) => `${f.message}`).join(' · ') : errorText(toggle.error)}
        </span>
      )}
    </span>
  );
}
