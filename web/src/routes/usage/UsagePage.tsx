// The usage screens under one heading, each at an address of its own.
import { useTranslation } from 'react-i18next';
import { NavLink, Route, Routes } from 'react-router-dom';
import { AiLogPage } from './AiLogPage';
import { AnalysisPage } from './AnalysisPage';
import { CostsPage } from './CostsPage';
import { QuotasPage } from './QuotasPage';
import { UsageOverview } from './UsageOverview';
import '../../components/sections.css';
import './usage.css';

export default function UsagePage() {
  const { t } = useTranslation();
  return (
    <div className="page page-wide usage">
      <h1>{t('usage.title')}</h1>
      <nav className="tabs" aria-label={t('usage.tabs.label')}>
        <NavLink to="/usage" end>
          {t('usage.tabs.overview')}
        </NavLink>
        <NavLink to="/usage/costs">{t('usage.tabs.costs')}</NavLink>
        <NavLink to="/usage/analysis">{t('usage.tabs.analysis')}</NavLink>
        <NavLink to="/usage/quotas">{t('usage.tabs.quotas')}</NavLink>
        <NavLink to="/usage/log">{t('usage.tabs.log')}</NavLink>
      </nav>
      <Routes>
        <Route index element={<UsageOverview />} />
        <Route path="costs" element={<CostsPage />} />
        <Route path="analysis" element={<AnalysisPage />} />
        <Route path="quotas" element={<QuotasPage />} />
        <Route path="log" element={<AiLogPage />} />
      </Routes>
    </div>
  );
}
