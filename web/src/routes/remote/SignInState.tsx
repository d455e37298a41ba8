// The top bar's sign-in state: who is signed in to the shared service, or a
// way to sign in; both lead to the account screen.
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { useLoginStatus, useSharedServiceMissing } from './signIn';

export function SignInState() {
  const { t } = useTranslation();
  const status = useLoginStatus();
  const missing = useSharedServiceMissing();
  if (!status.data || missing !== null) return null;
  const profile = status.data.logged_in ? status.data.profile : undefined;
  return (
    <Link className="button sign-in-state" to="/remote">
      {profile ? t('remote.signedInAs', { who: profile.username ?? profile.email }) : t('remote.signIn')}
    </Link>
  );
}
