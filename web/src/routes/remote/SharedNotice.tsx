// Why shared work cannot be shown, in plain words: no shared service set up,
// signed out, the service out of reach, or this backend itself gone.
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';
import { ApiError } from '../../api/client';
import { errorText } from '../../components/toast';
import { notConfigured, useSharedServiceMissing } from './signIn';

export function SharedNotice({ error }: { error: unknown }) {
  const { t } = useTranslation();
  const status = error instanceof ApiError ? error.status : -1;
  let text: string;
  if (status === 400 && error instanceof ApiError && error.message === notConfigured)
    text = t('remote.unconfigured');
  else if (status === 401) text = t('remote.signedOutHint');
  else if (status === 502 || status === 504) text = t('remote.unreachable', { detail: errorText(error) });
  else text = errorText(error);
  return (
    <div className="shared-notice" role="alert">
      <p>{text}</p>
      {status === 401 && <Link to="/remote">{t('remote.goSignIn')}</Link>}
    </div>
  );
}

// Shown instead of a screen that needs the user signed in.
export function SignedOutNotice() {
  const { t } = useTranslation();
  const missing = useSharedServiceMissing();
  if (missing === undefined) return null;
  if (missing) return <SharedNotice error={missing} />;
  return (
    <div className="shared-notice" role="alert">
      <p>{t('remote.signedOutHint')}</p>
      <Link to="/remote">{t('remote.goSignIn')}</Link>
    </div>
  );
}
