// One organization: renamed or deleted, its members and their roles, the
// invitations sent and what became of them, and the way to its shared
// projects.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate, useParams } from 'react-router-dom';
import { ApiError } from '../../api/client';
import { queryClient } from '../../api/queryClient';
import { remoteApi, type MemberRole } from '../../api/remote';
import { ConfirmDialog } from '../../components/Dialog';
import { Loading } from '../../components/Loading';
import { errorText, notifyError } from '../../components/toast';
import { RemoteNav } from './AccountPage';
import { organizationsKey } from './OrganizationsPage';
import { SharedNotice } from './SharedNotice';
import { useCurrentOrganization } from './currentOrganization';
import './remote.css';
import { formatTime } from '../../components/time';

const roles: MemberRole[] = ['ADMIN', 'MEMBER'];

export default function OrganizationPage() {
  const { t } = useTranslation();
  const { orgId = '' } = useParams();
  const navigate = useNavigate();
  const one = useQuery({ queryKey: [...organizationsKey, orgId], queryFn: () => remoteApi.organization(orgId), retry: false });
  const [current, setCurrent] = useCurrentOrganization();
  const org = one.data?.organization;
  const role = one.data?.user_role;
  const isAdmin = role === 'ADMIN';
  const [rename, setRename] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);

  const renaming = useMutation({
    mutationFn: (name: string) => remoteApi.renameOrganization(orgId, name),
    onSuccess: () => {
      setRename(null);
      void queryClient.invalidateQueries({ queryKey: organizationsKey });
    },
  });
  const deleting = useMutation({
    mutationFn: () => remoteApi.deleteOrganization(orgId),
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: organizationsKey });
      navigate('/remote/organizations');
    },
    onError: notifyError,
  });

  if (one.error instanceof ApiError && (one.error.status === 404 || one.error.status === 403))
    return <Frame><p role="alert">{t('remote.noSuchOrganization')}</p></Frame>;
  if (one.error) return <Frame><SharedNotice error={one.error} /></Frame>;
  if (!org) return <Frame><Loading /></Frame>;

  return (
    <section className="page" aria-labelledby="org-title">
      <h2 id="org-title">{org.name}</h2>
      <RemoteNav />
      <p className="hint">
        {org.slug} · {t('remote.yourRole', { role: t(`remote.role.${role}`, { defaultValue: role }) })}
      </p>
      <div className="form-row">
        {orgId === current ? (
          <span className="badge">{t('remote.currentOrg')}</span>
        ) : (
          <button type="button" onClick={() => setCurrent(orgId)}>
            {t('remote.switchHere')}
          </button>
        )}
        <Link className="button primary" to={`/remote/organizations/${orgId}/projects`}>
          {t('remote.sharedProjects')}
        </Link>
        {isAdmin && rename === null && (
          <button type="button" onClick={() => setRename(org.name)}>
            {t('remote.rename')}
          </button>
        )}
        {isAdmin && !org.is_personal && (
          <button type="button" className="danger" onClick={() => setConfirmDelete(true)}>
            {t('remote.deleteOrganization')}
          </button>
        )}
      </div>
      {rename !== null && (
        <form
          className="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            renaming.mutate(rename.trim());
          }}
        >
          <label>
            {t('remote.orgName')}
            <input value={rename} onChange={(e) => setRename(e.target.value)} required />
          </label>
          <button type="submit" className="primary">
            {t('remote.save')}
          </button>
          <button type="button" onClick={() => setRename(null)}>
            {t('remote.cancel')}
          </button>
          {renaming.error && (
            <p className="form-error" role="alert">
              {errorText(renaming.error)}
            </p>
          )}
        </form>
      )}
      <Members orgId={orgId} isAdmin={isAdmin} />
      {isAdmin && <Invitations orgId={orgId} />}
      {confirmDelete && (
        <ConfirmDialog
          title={t('remote.deleteOrganization')}
          text={t('remote.deleteOrganizationText', { org: org.name })}
          onConfirm={() => {
            setConfirmDelete(false);
            deleting.mutate();
          }}
          onClose={() => setConfirmDelete(false)}
        />
      )}
    </section>
  );
}

function Frame({ children }: { children: React.ReactNode }) {
  const { t } = useTranslation();
  return (
    <section className="page" aria-label={t('remote.organizationsTitle')}>
      <RemoteNav />
      {children}
    </section>
  );
}

function Members({ orgId, isAdmin }: { orgId: string; isAdmin: boolean }) {
  const { t, i18n } = useTranslation();
  const key = ['remote', 'members', orgId];
  const members = useQuery({ queryKey: key, queryFn: () => remoteApi.members(orgId) });
  const refresh = () => void queryClient.invalidateQueries({ queryKey: key });
  const setRole = useMutation({
    mutationFn: (v: { userId: string; role: MemberRole }) => remoteApi.setMemberRole(orgId, v.userId, v.role),
    onSuccess: refresh,
    onError: notifyError,
  });
  const remove = useMutation({
    mutationFn: (userId: string) => remoteApi.removeMember(orgId, userId),
    onSuccess: refresh,
    onError: notifyError,
  });
  return (
    <section aria-labelledby="members-title">
      <h3 id="members-title">{t('remote.members')}</h3>
      {members.error && <SharedNotice error={members.error} />}
      <table className="remote-table">
        <thead>
          <tr>
            <th scope="col">{t('remote.member')}</th>
            <th scope="col">{t('remote.roleLabel')}</th>
            <th scope="col">{t('remote.joinedAt')}</th>
            {isAdmin && <th scope="col"><span className="visually-hidden">{t('remote.actions')}</span></th>}
          </tr>
        </thead>
        <tbody>
          {members.data?.members.map((m) => {
            const who = [m.first_name, m.last_name].filter(Boolean).join(' ') || m.username || m.email || m.user_id;
            return (
              <tr key={m.user_id}>
                <th scope="row">
                  {who} {m.email && m.email !== who && <span className="hint">{m.email}</span>}
                </th>
                <td>
                  {isAdmin ? (
                    <select
                      aria-label={t('remote.roleOf', { who })}
                      value={m.role}
                      onChange={(e) => setRole.mutate({ userId: m.user_id, role: e.target.value as MemberRole })}
                    >
                      {roles.map((r) => (
                        <option key={r} value={r}>
                          {t(`remote.role.${r}`)}
                        </option>
                      ))}
                    </select>
                  ) : (
                    t(`remote.role.${m.role}`)
                  )}
                </td>
                <td>{formatTime(m.joined_at, i18n.language, 'date')}</td>
                {isAdmin && (
                  <td>
                    <button type="button" onClick={() => remove.mutate(m.user_id)}>
                      {t('remote.removeMember', { who })}
                    </button>
                  </td>
                )}
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}

function Invitations({ orgId }: { orgId: string }) {
  const { t } = useTranslation();
  const key = ['remote', 'invitations', orgId];
  const invitations = useQuery({ queryKey: key, queryFn: () => remoteApi.invitations(orgId) });
  const refresh = () => void queryClient.invalidateQueries({ queryKey: key });
  const [email, setEmail] = useState('');
  const [role, setRole] = useState<MemberRole>('MEMBER');
  const invite = useMutation({
    mutationFn: () => remoteApi.invite(orgId, email.trim(), role),
    onSuccess: () => {
      setEmail('');
      refresh();
    },
  });
  const revoke = useMutation({
    mutationFn: (id: string) => remoteApi.revokeInvitation(orgId, id),
    onSuccess: refresh,
    onError: notifyError,
  });
  return (
    <section aria-labelledby="invitations-title">
      <h3 id="invitations-title">{t('remote.invitations')}</h3>
      {invitations.error && <SharedNotice error={invitations.error} />}
      <ul className="plain-list">
        {invitations.data?.invitations.map((i) => (
          <li key={i.id}>
            {i.email} <span className="hint">{t(`remote.role.${i.role}`)}</span>{' '}
            <span className={`badge invitation-${i.status.toLowerCase()}`}>{t(`remote.invitationStatus.${i.status}`)}</span>{' '}
            {i.status === 'PENDING' && (
              <>
                <span className="hint">{t('remote.invitationCodeIs', { code: i.token })}</span>{' '}
                <button type="button" onClick={() => revoke.mutate(i.id)}>
                  {t('remote.revokeInvitation', { email: i.email })}
                </button>
              </>
            )}
          </li>
        ))}
        {invitations.data?.invitations.length === 0 && <li className="hint">{t('remote.noInvitations')}</li>}
      </ul>
      <form
        className="inline-form"
        aria-label={t('remote.inviteLabel')}
        onSubmit={(e) => {
          e.preventDefault();
          invite.mutate();
        }}
      >
        <label>
          {t('remote.email')}
          <input type="email" value={email} onChange={(e) => setEmail(e.target.value)} required />
        </label>
        <label>
          {t('remote.roleLabel')}
          <select value={role} onChange={(e) => setRole(e.target.value as MemberRole)}>
            {roles.map((r) => (
              <option key={r} value={r}>
                {t(`remote.role.${r}`)}
              </option>
            ))}
          </select>
        </label>
        <button type="submit" className="primary" disabled={invite.isPending}>
          {t('remote.sendInvitation')}
        </button>
        {invite.error && (
          <p className="form-error" role="alert">
            {errorText(invite.error)}
          </p>
        )}
      </form>
    </section>
  );
}
