// Browser mode: making the payment key from the sign-in password typed on this page.
import { clearPayKey, currentUserId, loadProfile, payFieldsLocked, storePayKey, type CompanyProfile } from '../data';
import { loadHostedClient } from '../shell/hostedConfig';

export const WRONG_PASSWORD = "That password didn't unlock your details. Try again.";

/**
 * Opens the stored bank details: the key of this password, then the profile read again. A key
 * that opens nothing, or that the read could not try, is forgotten at once, so a later save can
 * never encrypt under it.
 */
export async function unlockPayFields(password: string): Promise<CompanyProfile | null> {
  await storePayKey(password, await currentUserId());
  let profile: CompanyProfile | null;
  try {
    profile = await loadProfile();
  } catch (error) {
    // Untried, the key may be a wrong one: it is not kept either.
    clearPayKey();
    throw error;
  }
  if (profile && payFieldsLocked(profile)) {
    clearPayKey();
    throw new Error(WRONG_PASSWORD);
  }
  return profile;
}

/**
 * Keeps the key for bank details typed before any are stored (the page was reloaded, so no key
 * came with the sign-in). Nothing stored can tell a mistyped password, so the service checks it
 * by signing in again as the same user: details encrypted under a wrong key could never be read.
 */
export async function keepPayKey(password: string): Promise<void> {
  const client = await loadHostedClient();
  const { data } = await client.auth.getUser();
  const user = data?.user;
  if (!user?.id || !user.email) throw new Error('Not signed in');
  const { error } = await client.auth.signInWithPassword({ email: user.email, password });
  if (error)
    throw new Error(error.status === 400 || error.code === 'invalid_credentials' ? WRONG_PASSWORD : error.message);
  await storePayKey(password, user.id);
}
