// The words for a refused git, pull-request or script action: the API's own
// message where its typed refusal carries one, the catalog's otherwise.
import type { TFunction } from 'i18next';
import { ApiError } from '../../../api/client';
import type { GitActionError } from '../../../api/changes';
import { errorText } from '../../../components/toast';

export function typedError(error: unknown): GitActionError | null {
  if (!(error instanceof ApiError)) return null;
  const data = error.errorData as { type?: unknown } | null;
  return data && typeof data.type === 'string' ? (data as GitActionError) : null;
}

const providerNames = { git_hub: 'GitHub', azure_dev_ops: 'Azure DevOps', unknown: '' } as const;

export function actionErrorText(t: TFunction, error: unknown): string {
  // The GitHub CLI set-up names its refusals bare: "BrewMissing", {"Other": {"message": …}}.
  if (error instanceof ApiError && error.errorData === 'BrewMissing') return t('changes.error.brewMissing');
  if (error instanceof ApiError && error.errorData === 'SetupHelperNotSupported') return t('changes.error.setupUnsupported');
  const other = (error as ApiError | null)?.errorData as { Other?: { message?: string } } | null | undefined;
  if (error instanceof ApiError && other?.Other?.message) return other.Other.message;
  const typed = typedError(error);
  if (!typed) return errorText(error);
  if ('message' in typed && typed.message) return typed.message;
  switch (typed.type) {
    case 'cli_not_installed':
    case 'cli_not_logged_in':
      return t(`changes.error.${typed.type}`, { provider: providerNames[typed.provider] || t('changes.error.host') });
    case 'target_branch_not_found':
      return t('changes.error.target_branch_not_found', { branch: typed.branch });
    default:
      return t(`changes.error.${typed.type}`, { ...typed, defaultValue: errorText(error) });
  }
}
