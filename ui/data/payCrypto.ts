// Payment-field encryption for browser mode: the profile's bank and payment-note fields leave the
// browser only as AES-GCM ciphertext, under a key derived from the user's sign-in password. The
// key lives in this module's memory for the life of the page: never stored, logged or exported.
import type { CompanyProfile } from './types';

/** The fields that are encrypted; the check fields and the rest of the profile stay in the clear. */
export const payFields = [
  'pay_ach_bank',
  'pay_ach_name',
  'pay_ach_routing',
  'pay_ach_account',
  'pay_other_notes',
] as const;
export type PayField = (typeof payFields)[number];

export const encryptedPrefix = 'enc:v1:';

export const LOCKED_MESSAGE = 'Your payment details are locked. Enter your password to unlock them, then save.';
export const UNDECRYPTABLE_MESSAGE = 'This payment value cannot be decrypted with this key.';

/** The salt suffix of this deployment when the build sets none. */
export const DEFAULT_SALT_SUFFIX = 'larkspan.pay-fields.v1';
export const SALT_SUFFIX_SETTING = 'VITE_PAY_KEY_SALT_SUFFIX';
const PBKDF2_ITERATIONS = 310_000;
const IV_BYTES = 12;

/** What is wrong with a salt suffix setting, or null when it can be used (22 printable ASCII characters). */
export function saltSuffixProblem(value: string): string | null {
  if (/^[\x20-\x7e]{22}$/.test(value)) return null;
  return `${SALT_SUFFIX_SETTING} must be exactly 22 printable ASCII characters (it has ${value.length}).`;
}

function saltSuffix(): string {
  const configured = (import.meta.env.VITE_PAY_KEY_SALT_SUFFIX ?? '').trim();
  if (configured === '') return DEFAULT_SALT_SUFFIX;
  const problem = saltSuffixProblem(configured);
  if (problem) throw new Error(problem);
  return configured;
}

/** True for a text that begins with the encrypted-value prefix. */
export function isEncryptedValue(value: unknown): boolean {
  return typeof value === 'string' && value.startsWith(encryptedPrefix);
}

const utf8 = new TextEncoder();

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// Standard alphabet with its padding, nothing else (atob alone would also take spaces and
// missing padding).
function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  if (text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) throw new Error(UNDECRYPTABLE_MESSAGE);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * The payment key of one user: PBKDF2-HMAC-SHA-256 over the password's UTF-8 bytes, 310,000
 * iterations, salted with SHA-256("<userId>|<suffix>"); an AES-GCM-256 key that cannot be exported.
 */
export async function derivePayKey(password: string, userId: string): Promise<CryptoKey> {
  const salt = await crypto.subtle.digest('SHA-256', utf8.encode(`${userId}|${saltSuffix()}`));
  const base = await crypto.subtle.importKey('raw', utf8.encode(password), 'PBKDF2', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: PBKDF2_ITERATIONS },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

/** "enc:v1:" + base64(fresh 12-byte IV) + ":" + base64(ciphertext with its 16-byte tag). */
export async function encryptField(key: CryptoKey, text: string): Promise<string> {
  const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
  const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, utf8.encode(text)));
  return `${encryptedPrefix}${toBase64(iv)}:${toBase64(sealed)}`;
}

/** The plain text of an encrypted value; fails for another key, an altered value or a malformed one. */
export async function decryptField(key: CryptoKey, value: string): Promise<string> {
  if (!isEncryptedValue(value)) throw new Error(UNDECRYPTABLE_MESSAGE);
  const rest = value.slice(encryptedPrefix.length);
  const colon = rest.indexOf(':');
  if (colon < 0) throw new Error(UNDECRYPTABLE_MESSAGE);
  const iv = fromBase64(rest.slice(0, colon));
  const sealed = fromBase64(rest.slice(colon + 1));
  if (iv.length !== IV_BYTES) throw new Error(UNDECRYPTABLE_MESSAGE);
  let plain: ArrayBuffer;
  try {
    plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, sealed);
  } catch {
    throw new Error(UNDECRYPTABLE_MESSAGE);
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch {
    throw new Error(UNDECRYPTABLE_MESSAGE);
  }
}

// The current key. A derivation under way counts as the current key, so that a profile read or
// saved right after sign-in waits for it; a derivation that ends after a newer store or a clear
// is dropped, so a sign-out can never be followed by a late key.
let currentKey: Promise<CryptoKey | null> = Promise.resolve(null);
let generation = 0;

/** Derives the key for this password and user and makes it the current payment key. */
export async function storePayKey(password: string, userId: string): Promise<void> {
  const mine = ++generation;
  const derived = derivePayKey(password, userId);
  const kept = derived.then(
    (key) => (mine === generation ? key : null),
    () => null,
  );
  currentKey = kept;
  try {
    await derived;
  } catch (err) {
    if (mine === generation) currentKey = Promise.resolve(null);
    throw err;
  }
}

/** Forgets the current payment key. */
export function clearPayKey(): void {
  generation++;
  currentKey = Promise.resolve(null);
}

// The key that is current once every derivation under way has ended; a newer store or a clear
// while waiting replaces what is waited for.
async function payKey(): Promise<CryptoKey | null> {
  for (;;) {
    const mine = generation;
    const key = await currentKey;
    if (mine === generation) return key;
  }
}

/**
 * A copy with every encrypted pay field decrypted when the current key opens it; a field that
 * does not decrypt, and every field while there is no key, stays encrypted. Never fails.
 */
export async function decryptPayFields(profile: CompanyProfile): Promise<CompanyProfile> {
  const copy = { ...profile };
  const key = await payKey();
  if (!key) return copy;
  for (const field of payFields) {
    const value = copy[field];
    if (!isEncryptedValue(value)) continue;
    try {
      copy[field] = await decryptField(key, value);
    } catch {
      // stays locked
    }
  }
  return copy;
}

/**
 * A copy ready to store: empty or missing pay fields become the empty text, encrypted ones stay as
 * they are, plain ones are encrypted with the current key. Fails with the locked message (and
 * nothing is stored) when a plain value must be encrypted and there is no key.
 */
export async function encryptPayFields(profile: CompanyProfile): Promise<CompanyProfile> {
  const copy = { ...profile };
  const needsKey = payFields.some((f) => {
    const v = copy[f] as unknown;
    return typeof v === 'string' ? v !== '' && !isEncryptedValue(v) : v !== undefined && v !== null;
  });
  const key = needsKey ? await payKey() : null;
  if (needsKey && !key) throw new Error(LOCKED_MESSAGE);
  for (const field of payFields) {
    const value = copy[field] as unknown;
    if (value === undefined || value === null || value === '') copy[field] = '';
    else if (isEncryptedValue(value)) continue;
    else copy[field] = await encryptField(key as CryptoKey, String(value));
  }
  return copy;
}

/** True while any pay field of the profile is still encrypted. */
export function payFieldsLocked(profile: CompanyProfile): boolean {
  return payFields.some((f) => isEncryptedValue(profile[f]));
}
