// Test support: loads the hosted client and the payment functions against the stand-in of the
// hosted service (tests/hosted/standin.mjs), with the build settings pointing at it.
import { vi } from 'vitest';
import { startStandIn, type StandIn } from '../../tests/hosted/standin.mjs';

export type { StandIn };
export { startStandIn };

export interface BuildSettings {
  url?: string;
  key?: string;
  stripeClientId?: string;
  webAppBaseUrl?: string;
}

/** Fresh copies of the modules that read the build settings, as a build with `settings` has them. */
export async function loadWithSettings(settings: BuildSettings) {
  // supabase-js wants a WebSocket class at creation even though nothing here opens a channel;
  // Node 20 has none without a flag.
  const g = globalThis as { WebSocket?: unknown };
  if (g.WebSocket === undefined) g.WebSocket = class NoWebSocket {};
  vi.resetModules();
  vi.stubEnv('VITE_SUPABASE_URL', settings.url ?? '');
  vi.stubEnv('VITE_SUPABASE_PUBLISHABLE_KEY', settings.key ?? '');
  vi.stubEnv('VITE_STRIPE_CONNECT_CLIENT_ID', settings.stripeClientId ?? '');
  vi.stubEnv('VITE_WEB_APP_BASE_URL', settings.webAppBaseUrl ?? '');
  const hosted = await import('../shell/hosted');
  const payments = await import('../payments');
  return { hosted, payments };
}

/** A build pointed at the stand-in. */
export function standInSettings(service: StandIn, extra: BuildSettings = {}): BuildSettings {
  return { url: service.url, key: service.key, ...extra };
}

/** A minimal session storage (Node has none). */
export class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
}
