// Organizations of the shared service: the user's list with their role in
// each, a new one made, and one chosen to work in (remembered for the other
// shared-work screens).
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate } from 'react-router-dom';
import { queryClient } from '../../api/queryClient';
import { remoteApi } from '../../api/remote';
import { Loading } from '../../components/Loading';
import { errorText } from '../../components/toast';
import { RemoteNav } from './AccountPage';
import { SharedNotice, SignedOutNotice } from './SharedNotice';
import { useCurrentOrganization } from './currentOrganization';
import { useLoginStatus } from './signIn';
import './remote.css';

export const organizationsKey = ['remote', 'organizations'];

export function useOrganizations(enabled = true) {
  return useQuery({ queryKey: organizationsKey, queryFn: remoteApi.organizations, enabled, retry: false });
}

// A slug from a name: lower-case letters, digits and single hyphens.
export function slugOf(name: string): string {
  return name
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

export default function OrganizationsPage() {
  const { t } = useTranslation();
  const status = useLoginStatus();
  const signedIn = !!status.data?.logged_in;
  const orgs = useOrganizations(signedIn);
  const [current, setCurrent] = useCurrentOrganization();
  const navigate = useNavigate();
  const [name, setName] = useState('');
  const [slug, setSlug] = useState('');
  const create = useMutation({
    mutationFn: () => remoteApi.createOrganization(name.trim(), (slug || slugOf(name)).trim()),
    onSuccess: ({ organization }) => {
      setName('');
      setSlug('');
      setCurrent(organization.id);
      void queryClient.invalidateQueries({ queryKey: organizationsKey });
      navigate(`/remote/organizations/${organization.id}`);
    },
  });

  return (
    <section className="page" aria-labelledby="orgs-title">
      <h2 id="orgs-title">{t('remote.organizationsTitle')}</h2>
      <RemoteNav />
      {status.data && !signedIn && <SignedOutNotice />}
      {orgs.isPending && signedIn && <Loading />}
      {orgs.error && <SharedNotice error={orgs.error} />}
      {orgs.data && (
        <ul className="plain-list org-list">
          {orgs.data.organizations.map((o) => (
            <li key={o.id} className={o.id === current ? 'current' : undefined}>
              <Link to={`/remote/organizations/${o.id}`}>{o.name}</Link>{' '}
              <span className="hint">
                {o.slug} · {t(`remote.role.${o.user_role}`)}
                {o.is_personal ? ` · ${t('remote.personal')}` : ''}
              </span>{' '}
              {o.id === current ? (
                <span className="badge">{t('remote.currentOrg')}</span>
              ) : (
                <button type="button" onClick={() => setCurrent(o.id)} aria-label={t('remote.switchTo', { org: o.name })}>
                  {t('remote.switch')}
                </button>
              )}
            </li>
          ))}
          {orgs.data.organizations.length === 0 && <li className="hint">{t('remote.noOrganizations')}</li>}
        </ul>
      )}
      {signedIn && (
        <form
          className="form"
          aria-labelledby="new-org-title"
          onSubmit={(e) => {
            e.preventDefault();
            create.mutate();
          }}
        >
          <h3 id="new-org-title">{t('remote.newOrganization')}</h3>
          <label>
            {t('remote.orgName')}
            <input value={name} onChange={(e) => setName(e.target.value)} required />
          </label>
          <label>
            {t('remote.orgSlug')}
            <input value={slug} placeholder={slugOf(name)} onChange={(e) => setSlug(e.target.value)} />
          </label>
          {create.error && (
            <p className="form-error" role="alert">
              {errorText(create.error)}
            </p>
          )}
          <button type="submit" className="primary" disabled={create.isPending || !name.trim()}>
            {t('remote.createOrganization')}
          </button>
        </form>
      )}
    </section>
  );
}
