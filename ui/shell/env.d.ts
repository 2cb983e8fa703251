// Build-time settings of the interface, read from ui/.env (see ui/.env.example).
interface ImportMetaEnv {
  readonly VITE_SUPABASE_URL?: string;
  readonly VITE_SUPABASE_PUBLISHABLE_KEY?: string;
  readonly VITE_STRIPE_CONNECT_CLIENT_ID?: string;
  readonly VITE_WEB_APP_BASE_URL?: string;
  readonly VITE_PAY_KEY_SALT_SUFFIX?: string;
}
