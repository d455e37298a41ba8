import { cleanup, render } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it } from 'vitest';
import { ApiError } from '../../api/client';
import '../../i18n';
import { SharedNotice } from './SharedNotice';

describe('SharedNotice', () => {
  afterEach(cleanup);
  it.each([
    [new ApiError('Remote client not configured', 400), /No shared service is set up/, false],
    [new ApiError('Unauthorized. Please sign in again.', 401), /You are signed out/, true],
    [new ApiError('Remote service unavailable. Please try again.', 502), /cannot be reached right now \(Remote service unavailable/, false],
    [new ApiError('Remote service timeout. Please try again.', 504), /cannot be reached right now/, false],
    [new ApiError('offline', 0), /Connection lost/, false],
    [new ApiError('An organization with this slug already exists', 409), /^An organization with this slug/, false],
  ])('says why shared work is missing: %s', (error, text, offersSignIn) => {
    const { getByRole, queryByRole } = render(
      <MemoryRouter>
        <SharedNotice error={error} />
      </MemoryRouter>,
    );
    expect(getByRole('alert').textContent).toMatch(text);
    expect(!!queryByRole('link', { name: 'Go to sign-in' })).toBe(offersSignIn);
  });
});
