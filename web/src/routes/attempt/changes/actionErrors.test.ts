import { describe, expect, it } from 'vitest';
import { ApiError } from '../../../api/client';
import i18next from '../../../i18n';
import { actionErrorText } from './actionErrors';

const refused = (errorData: unknown, message = 'HTTP 200') => new ApiError(message, 200, errorData);

describe('the words of a refused action', () => {
  it.each([
    ['the API’s own message', refused({ type: 'has_open_pr', message: 'Cannot merge directly when a pull request is open.' }), 'Cannot merge directly when a pull request is open.'],
    ['a provider by its name', refused({ type: 'cli_not_logged_in', provider: 'azure_dev_ops' }), 'You are not signed in to Azure DevOps on the command line. Sign in, then try again.'],
    ['an unknown provider', refused({ type: 'cli_not_installed', provider: 'unknown' }), 'The command line of the git host is not installed. Install it, then try again.'],
    ['a missing branch', refused({ type: 'target_branch_not_found', branch: 'origin/release' }), 'The remote has no branch origin/release. Push it or pick another branch.'],
    ['a repository named in the refusal', refused({ type: 'branch_already_exists', repo_name: 'api' }), 'A branch of that name already exists in api.'],
    ['a kind without words of its own', refused({ type: 'pr_not_found' }, 'Not found'), 'Not found'],
    ['a bare set-up refusal', refused('BrewMissing'), 'Homebrew is not installed, so the GitHub CLI cannot be installed from here. Install gh yourself.'],
    ['a set-up failure with its message', refused({ Other: { message: 'brew failed' } }), 'brew failed'],
    ['an untyped error', new ApiError('Repository not found.', 404), 'Repository not found.'],
  ])('%s', (_, error, text) => {
    expect(actionErrorText(i18next.t, error)).toBe(text);
  });
});
