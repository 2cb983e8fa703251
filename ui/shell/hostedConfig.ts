// The hosted account service's build-time settings, kept apart from its client (hosted.ts) so
// that asking whether the build has them loads nothing more. The client and supabase-js load on
// first use; a build without the settings never loads them.
import type { SupabaseClient } from '@supabase/supabase-js';

export const projectUrl = (import.meta.env.VITE_SUPABASE_URL ?? '').trim();
export const publishableKey = (import.meta.env.VITE_SUPABASE_PUBLISHABLE_KEY ?? '').trim();

/** Whether this build carries the hosted service's publishable key (the address plays no part). */
export const hostedConfigured: boolean = publishableKey !== '';

export const NOT_CONFIGURED_MESSAGE =
  'Supabase is not configured. Set VITE_SUPABASE_URL and VITE_SUPABASE_PUBLISHABLE_KEY in ui/.env and rebuild.';

/** The page's one hosted client (`hostedClient`), loading its code first when needed. */
export async function loadHostedClient(): Promise<SupabaseClient> {
  const { hostedClient } = await import('./hosted');
  return hostedClient();
}
