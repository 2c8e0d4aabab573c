/** The signed-in user as the account service sends it. */
export interface SignedInUser {
  id: string;
  email: string;
  display_name: string;
  avatar_url?: string;
}

function nonEmpty(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

/** display_name, else email, else id: the first that is not empty. */
export function userDisplayName(user: SignedInUser): string {
  if (nonEmpty(user.display_name)) return user.display_name;
  if (nonEmpty(user.email)) return user.email;
  return nonEmpty(user.id) ? user.id : '';
}
