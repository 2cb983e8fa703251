// The page's one client of the hosted account service (Supabase), built from two build-time
// settings. Without the publishable key the desktop app runs without sign-in.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';

const projectUrl = (import.meta.env.VITE_SUPABASE_URL ?? '').trim();
const publishableKey = (import.meta.env.VITE_SUPABASE_PUBLISHABLE_KEY ?? '').trim();

/** Whether this build carries the hosted service's publishable key (the address plays no part). */
export const hostedConfigured: boolean = publishableKey !== '';

export const NOT_CONFIGURED_MESSAGE =
  'Supabase is not configured. Set VITE_SUPABASE_URL and VITE_SUPABASE_PUBLISHABLE_KEY in ui/.env and rebuild.';

let client: SupabaseClient | null = null;

/** The hosted client, created on first use with the library's defaults (session kept in local storage). */
export function hostedClient(): SupabaseClient {
  if (!hostedConfigured) throw new Error(NOT_CONFIGURED_MESSAGE);
  if (!client) client = createClient(projectUrl, publishableKey);
  return client;
}
