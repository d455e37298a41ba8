// The account: signing in to the shared service through the browser and out
// again, the profile and its linked providers, and an invitation taken up by
// its code.
import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate } from 'react-router-dom';
import { queryClient } from '../../api/queryClient';
import { remoteApi } from '../../api/remote';
import { Loading } from '../../components/Loading';
import { errorText, notify, notifyError } from '../../components/toast';
import { SharedNotice } from './SharedNotice';
import { signOut, useHandoff, useLoginStatus, useSharedServiceMissing } from './signIn';
import './remote.css';

const providers = ['github', 'google'] as const;

export default function AccountPage() {
  const { t } = useTranslation();
  const status = useLoginStatus();
  const handoff = useHandoff(t('remote.windowClosed'));
  const leave = useMutation({ mutationFn: signOut, onError: notifyError });
  const profile = status.data?.logged_in ? status.data.profile : undefined;
  const missing = useSharedServiceMissing();

  return (
    <section className="page" aria-labelledby="account-title">
      <h2 id="account-title">{t('remote.accountTitle')}</h2>
      <RemoteNav />
      {status.isPending && <Loading />}
      {status.error && <SharedNotice error={status.error} />}
      {profile && (
        <>
          <dl className="facts" aria-label={t('remote.profile')}>
            <dt>{t('remote.email')}</dt>
            <dd>{profile.email}</dd>
            <dt>{t('remote.username')}</dt>
            <dd>{profile.username ?? '—'}</dd>
            <dt>{t('remote.providers')}</dt>
            <dd>{profile.providers.map((p) => p.display_name ? `${p.provider} (${p.display_name})` : p.provider).join(', ')}</dd>
          </dl>
          <p>
            <button type="button" onClick={() => leave.mutate()} disabled={leave.isPending}>
              {t('remote.signOut')}
            </button>
          </p>
          <AcceptInvitation />
        </>
      )}
      {missing && <SharedNotice error={missing} />}
      {status.data && !profile && missing === null && (
        <div className="sign-in">
          <p>{t('remote.signedOutIntro')}</p>
          {handoff.state.phase === 'waiting' ? (
            <p role="status">
              {t('remote.waitingForBrowser', { provider: handoff.state.provider })}{' '}
              <button type="button" onClick={handoff.cancel}>
                {t('remote.cancel')}
              </button>
            </p>
          ) : (
            <div className="form-row">
              {providers.map((p) => (
                <button key={p} type="button" className="primary" onClick={() => void handoff.start(p)}>
                  {t(`remote.signInWith.${p}`)}
                </button>
              ))}
            </div>
          )}
          {handoff.state.phase === 'failed' && (
            <p className="form-error" role="alert">
              {t('remote.signInFailed', { reason: handoff.state.reason })}
            </p>
          )}
        </div>
      )}
    </section>
  );
}

// The shared-work screens' own navigation.
export function RemoteNav() {
  const { t } = useTranslation();
  return (
    <nav className="remote-nav" aria-label={t('remote.navLabel')}>
      <Link to="/remote">{t('remote.accountTitle')}</Link>
      <Link to="/remote/organizations">{t('remote.organizationsTitle')}</Link>
      <Link to="/remote/migrate">{t('remote.migrateTitle')}</Link>
    </nav>
  );
}

function AcceptInvitation() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [token, setToken] = useState('');
  const [looked, setLooked] = useState('');
  const invitation = useQuery({
    queryKey: ['remote', 'invitation', looked],
    queryFn: () => remoteApi.invitation(looked),
    enabled: !!looked,
    retry: false,
  });
  const accept = useMutation({
    mutationFn: () => remoteApi.acceptInvitation(looked),
    onSuccess: (joined) => {
      void queryClient.invalidateQueries({ queryKey: ['remote'] });
      notify(t('remote.joined', { org: joined.organization_slug }));
      navigate(`/remote/organizations/${joined.organization_id}`);
    },
    onError: notifyError,
  });
  return (
    <section aria-labelledby="invite-title">
      <h3 id="invite-title">{t('remote.acceptTitle')}</h3>
      <form
        className="inline-form"
        onSubmit={(e) => {
          e.preventDefault();
          setLooked(token.trim());
        }}
      >
        <label>
          {t('remote.invitationCode')}
          <input value={token} onChange={(e) => setToken(e.target.value)} />
        </label>
        <button type="submit">{t('remote.lookUp')}</button>
      </form>
      {invitation.error && (
        <p className="form-error" role="alert">
          {errorText(invitation.error)}
        </p>
      )}
      {invitation.data && (
        <p>
          {t('remote.invitationTo', {
            org: invitation.data.organization_slug,
            role: t(`remote.role.${invitation.data.role}`),
          })}{' '}
          <button type="button" className="primary" onClick={() => accept.mutate()}>
            {t('remote.accept')}
          </button>{' '}
          <button type="button" onClick={() => setLooked('')}>
            {t('remote.notNow')}
          </button>
        </p>
      )}
    </section>
  );
}
