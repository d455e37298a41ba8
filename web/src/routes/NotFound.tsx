import { useTranslation } from 'react-i18next';
import { Link } from 'react-router-dom';

export function NotFound() {
  const { t } = useTranslation();
  return (
    <div className="empty-state">
      <p>{t('app.notFound')}</p>
      <Link to="/">{t('app.backToBoard')}</Link>
    </div>
  );
}
