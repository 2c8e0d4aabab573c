import { failureText } from '../../lib/bridge';

export const SIGN_IN_REQUIRED_TEXT = 'Dravo sign-in required';

/** The operator is signed out and has to sign in again. */
export class DravoSignInRequiredError extends Error {
  constructor(message: string = SIGN_IN_REQUIRED_TEXT) {
    super(message);
    this.name = 'DravoSignInRequiredError';
  }
}

/** True for the type error a request raises when the service cannot be reached. */
export function isNetworkError(failure: unknown): boolean {
  return failure instanceof TypeError || (failure instanceof Error && failure.name === 'TypeError');
}

/**
 * The text form of a failure: for an error object its type name, a colon, a
 * blank and its message; a command's failure text stays as it is.
 */
export function failureTextForm(failure: unknown): string {
  if (failure instanceof Error) return `${failure.name}: ${failure.message}`;
  return failureText(failure);
}
