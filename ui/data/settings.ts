// Typed readers and writers of the two settings keys and of the business profile. They are the only
// callers of the store's settings and profile operations.
import { inDesktop } from './ipc';
import { activeStore } from './active';
import { decryptPayFields, encryptPayFields } from './payCrypto';
import { defaultRateRules, type RateRules } from '../billing/rules';
import type { CompanyProfile, SmtpConfig } from './types';

const RATE_RULES_KEY = 'rate_rules';
const SMTP_CONFIG_KEY = 'smtp_config';

/**
 * The billing rules: the defaults with every stored key laid over them. A missing or empty setting
 * gives the defaults; so does one that cannot be read or is not a JSON object, after a console note.
 */
export async function loadRateRules(): Promise<RateRules> {
  try {
    const text = await activeStore().getSetting(RATE_RULES_KEY);
    if (!text) return { ...defaultRateRules };
    const stored: unknown = JSON.parse(text);
    if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) {
      throw new TypeError(`stored rate rules are not an object: ${text}`);
    }
    return { ...defaultRateRules, ...(stored as Partial<RateRules>) };
  } catch (err) {
    console.error('failed to load rate rules', err);
    return { ...defaultRateRules };
  }
}

/** Stores the whole rules record. A failure passes up. */
export async function saveRateRules(rules: RateRules): Promise<void> {
  await activeStore().setSetting(RATE_RULES_KEY, JSON.stringify(rules));
}

/** The stored e-mail settings as saved, or null when e-mail is not set up (or they cannot be read). */
export async function loadSmtpConfig(): Promise<SmtpConfig | null> {
  try {
    const text = await activeStore().getSetting(SMTP_CONFIG_KEY);
    if (!text) return null;
    return JSON.parse(text) as SmtpConfig;
  } catch (err) {
    console.error('failed to load smtp config', err);
    return null;
  }
}

/**
 * Stores the e-mail settings. Only the five known keys are written, in a fixed order, so nothing
 * else a caller's record carries (a password above all) ends up in the database.
 */
export async function saveSmtpConfig(config: SmtpConfig): Promise<void> {
  const stored: SmtpConfig = {
    host: config.host,
    port: config.port,
    username: config.username,
    from_name: config.from_name,
    from_email: config.from_email,
  };
  await activeStore().setSetting(SMTP_CONFIG_KEY, JSON.stringify(stored));
}

// Outside the desktop app the payment fields leave the computer, so they are encrypted in the page
// before saving and decrypted after reading; the desktop stores them as typed.
/** The business profile, or null while none is stored. A failure passes up. */
export async function loadProfile(): Promise<CompanyProfile | null> {
  const row = await activeStore().getCompanyProfile();
  if (!row || inDesktop) return row;
  return decryptPayFields(row);
}

/** Stores the whole profile. A failure passes up and nothing is stored; the caller's record is left as it was. */
export async function saveProfile(profile: CompanyProfile): Promise<void> {
  const stored = inDesktop ? profile : await encryptPayFields(profile);
  await activeStore().saveCompanyProfile(stored);
}
