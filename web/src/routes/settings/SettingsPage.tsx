// The settings: one address per section, so each can be bookmarked.
import { lazy, Suspense } from 'react';
import { useTranslation } from 'react-i18next';
import { NavLink, Route, Routes } from 'react-router-dom';
import { Loading } from '../../components/Loading';
import { NotFound } from '../NotFound';
import GeneralSettings from './GeneralSettings';
import './settings.css';

const AgentsSettings = lazy(() => import('./AgentsSettings'));
const ThemesSettings = lazy(() => import('./ThemesSettings'));
const Operations = lazy(() => import('./Operations'));
const SetupCheck = lazy(() => import('../onboarding/EnvironmentCheck'));

const sections = [
  ['', 'general'],
  ['agents', 'agents'],
  ['themes', 'themes'],
  ['setup', 'setup'],
  ['operations', 'operations'],
] as const;

export default function SettingsPage() {
  const { t } = useTranslation();
  return (
    <section className="page settings-page" aria-labelledby="settings-title">
      <h2 id="settings-title">{t('settings.title')}</h2>
      <nav className="settings-tabs" aria-label={t('settings.sections')}>
        {sections.map(([path, key]) => (
          <NavLink key={key} to={path ? `/settings/${path}` : '/settings'} end>
            {t(`settings.nav.${key}`)}
          </NavLink>
        ))}
      </nav>
      <Suspense fallback={<Loading />}>
        <Routes>
          <Route index element={<GeneralSettings />} />
          <Route path="agents" element={<AgentsSettings />} />
          <Route path="themes" element={<ThemesSettings />} />
          <Route path="setup" element={<SetupCheck />} />
          <Route path="operations" element={<Operations />} />
          <Route path="*" element={<NotFound />} />
        </Routes>
      </Suspense>
    </section>
  );
}
