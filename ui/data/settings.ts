// Settings, profile and their typed readers and writers. (Placeholder until the data store lands.)
import type { CompanyProfile } from './types';

/** The business profile, or null while none is stored. */
export async function loadProfile(): Promise<CompanyProfile | null> {
  throw new Error('The data store is not built yet.');
}
