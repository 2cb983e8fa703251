// The page's one client of the hosted account service (Supabase), built from two build-time
// settings. Without the publishable key the desktop app runs without sign-in. Load it through
// `loadHostedClient` (hostedConfig.ts): importing this module statically would put supabase-js
// into the first page's script.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { hostedConfigured, NOT_CONFIGURED_MESSAGE, projectUrl, publishableKey } from './hostedConfig';

export { hostedConfigured, NOT_CONFIGURED_MESSAGE } from './hostedConfig';

let client: SupabaseClient | null = null;

/** The hosted client, created on first use with the library's defaults (session kept in local storage). */
export function hostedClient(): SupabaseClient {
  if (!hostedConfigured) throw new Error(NOT_CONFIGURED_MESSAGE);
  if (!client) client = createClient(projectUrl, publishableKey);
  return client;
}
