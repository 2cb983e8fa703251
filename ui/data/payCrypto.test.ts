import { createDecipheriv, createCipheriv, createHash, pbkdf2Sync, randomBytes } from 'node:crypto';
import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  DEFAULT_SALT_SUFFIX,
  LOCKED_MESSAGE,
  clearPayKey,
  decryptField,
  decryptPayFields,
  derivePayKey,
  encryptField,
  encryptPayFields,
  isEncryptedValue,
  payFields,
  payFieldsLocked,
  saltSuffixProblem,
  storePayKey,
} from './payCrypto';
import type { CompanyProfile } from './types';

const USER = '6f1c1d2e-4b7a-4c55-9a51-0c2f1e7d9b10';
const PASSWORD = 'correct horse battery';

afterEach(() => {
  clearPayKey();
  vi.unstubAllEnvs();
});

// The same derivation and format, done independently with Node's own crypto.
function nodeKey(password: string, userId: string, suffix = DEFAULT_SALT_SUFFIX): Buffer {
  const salt = createHash('sha256').update(`${userId}|${suffix}`, 'utf8').digest();
  return pbkdf2Sync(Buffer.from(password, 'utf8'), salt, 310_000, 32, 'sha256');
}
function nodeDecrypt(key: Buffer, value: string): string {
  const m = /^enc:v1:([A-Za-z0-9+/]{16}):([A-Za-z0-9+/]+={0,2})$/.exec(value);
  if (!m) throw new Error(`not an encrypted value: ${value}`);
  const iv = Buffer.from(m[1], 'base64');
  const sealed = Buffer.from(m[2], 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, iv);
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]).toString('utf8');
}
function nodeEncrypt(key: Buffer, text: string): string {
  const iv = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, iv);
  const body = Buffer.concat([cipher.update(text, 'utf8'), cipher.final(), cipher.getAuthTag()]);
  return `enc:v1:${iv.toString('base64')}:${body.toString('base64')}`;
}

describe('isEncryptedValue', () => {
  test.each([
    ['enc:v1:abc', true],
    ['enc:v1:', true],
    ['ENC:v1:abc', false],
    [' enc:v1:abc', false],
    ['enc:v2:abc', false],
    ['', false],
    [null, false],
    [42, false],
  ])('%j → %s', (value, expected) => {
    expect(isEncryptedValue(value)).toBe(expected);
  });
});

describe('the payment key and one field', () => {
  test('the format and derivation are exactly PBKDF2-SHA-256 ×310,000 and AES-256-GCM, both ways', async () => {
    const key = await derivePayKey(PASSWORD, USER);
    const text = 'Zürich Kantonalbank ✓ 0012-3456';
    const value = await encryptField(key, text);
    expect(value).toMatch(/^enc:v1:[A-Za-z0-9+/]{16}:[A-Za-z0-9+/]+={0,2}$/);
    // 12-byte IV; the ciphertext is the text's UTF-8 length plus the 16-byte tag.
    const [, , iv, body] = value.split(':');
    expect(Buffer.from(iv, 'base64')).toHaveLength(12);
    expect(Buffer.from(body, 'base64')).toHaveLength(Buffer.byteLength(text) + 16);
    expect(nodeDecrypt(nodeKey(PASSWORD, USER), value)).toBe(text);
    expect(await decryptField(key, nodeEncrypt(nodeKey(PASSWORD, USER), 'from elsewhere'))).toBe('from elsewhere');
  });

  test('the same password and user give the same key; another user or password another', async () => {
    const value = await encryptField(await derivePayKey(PASSWORD, USER), '021000021');
    expect(await decryptField(await derivePayKey(PASSWORD, USER), value)).toBe('021000021');
    await expect(decryptField(await derivePayKey(PASSWORD, `${USER}x`), value)).rejects.toThrow();
    await expect(decryptField(await derivePayKey(`${PASSWORD}!`, USER), value)).rejects.toThrow();
  });

  test('the key can be used but never exported', async () => {
    const key = await derivePayKey(PASSWORD, USER);
    expect(key.extractable).toBe(false);
    expect(key.algorithm).toMatchObject({ name: 'AES-GCM', length: 256 });
    await expect(crypto.subtle.exportKey('raw', key)).rejects.toThrow();
  });

  test('two encryptions of one text differ and both decrypt', async () => {
    const key = await derivePayKey(PASSWORD, USER);
    const a = await encryptField(key, '12345678');
    const b = await encryptField(key, '12345678');
    expect(a).not.toBe(b);
    expect(a.split(':')[2]).not.toBe(b.split(':')[2]);
    expect(await decryptField(key, a)).toBe('12345678');
    expect(await decryptField(key, b)).toBe('12345678');
  });

  test('an altered or malformed value does not decrypt', async () => {
    const key = await derivePayKey(PASSWORD, USER);
    const value = await encryptField(key, 'account 987654321');
    const [, , iv, body] = value.split(':');
    const flip = (b64: string, at: number) => {
      const bytes = Buffer.from(b64, 'base64');
      bytes[at] ^= 1;
      return bytes.toString('base64');
    };
    const altered = [
      `enc:v1:${flip(iv, 0)}:${body}`,
      `enc:v1:${iv}:${flip(body, 0)}`,
      `enc:v1:${iv}:${flip(body, Buffer.from(body, 'base64').length - 1)}`, // the tag
      `enc:v1:${iv}:${Buffer.from(body, 'base64').subarray(0, 10).toString('base64')}`,
      `enc:v1:${iv}${body}`,
      `enc:v1:${Buffer.from(iv, 'base64').subarray(0, 8).toString('base64')}:${body}`,
      `enc:v1:${iv}:${body.replace(/=+$/, '')}A`,
      `enc:v1:${iv}: ${body}`,
      'enc:v1:',
      'account 987654321',
    ];
    for (const bad of altered) {
      await expect(decryptField(key, bad), bad).rejects.toThrow();
    }
  });

  test('the salt suffix is a build setting of 22 printable characters', async () => {
    expect(DEFAULT_SALT_SUFFIX).toHaveLength(22);
    expect(saltSuffixProblem(DEFAULT_SALT_SUFFIX)).toBeNull();
    expect(saltSuffixProblem('x'.repeat(21))).toMatch(/VITE_PAY_KEY_SALT_SUFFIX must be exactly 22/);
    expect(saltSuffixProblem('ä'.repeat(22))).not.toBeNull();

    const suffix = 'another-deployment-22c';
    vi.stubEnv('VITE_PAY_KEY_SALT_SUFFIX', suffix);
    const value = await encryptField(await derivePayKey(PASSWORD, USER), 'text');
    expect(nodeDecrypt(nodeKey(PASSWORD, USER, suffix), value)).toBe('text');
    expect(() => nodeDecrypt(nodeKey(PASSWORD, USER), value)).toThrow();

    vi.stubEnv('VITE_PAY_KEY_SALT_SUFFIX', 'too short');
    await expect(derivePayKey(PASSWORD, USER)).rejects.toThrow(/VITE_PAY_KEY_SALT_SUFFIX/);
  });
});

const blankProfile = {
  business_name: 'Crew Co',
  pay_check_to: 'Crew Co LLC',
  pay_check_address: '1 Main St',
  pay_ach_bank: '',
  pay_ach_name: '',
  pay_ach_routing: '',
  pay_ach_account: '',
  pay_other_notes: '',
} as CompanyProfile;

const bankDetails = {
  pay_ach_bank: 'First Bank',
  pay_ach_name: 'Crew Co LLC',
  pay_ach_routing: '021000021',
  pay_ach_account: '12345678',
  pay_other_notes: 'Venmo @crewco\nZelle crew@example.com',
};

describe('the profile with and without the current key', () => {
  test('saved with a key: plain fields encrypted, empty ones empty, the rest untouched; loaded: decrypted', async () => {
    await storePayKey(PASSWORD, USER);
    const typed = { ...blankProfile, ...bankDetails, pay_ach_account: '' };
    const stored = await encryptPayFields(typed);
    expect(typed.pay_ach_bank).toBe('First Bank'); // the caller's record keeps its plain values
    expect(stored.pay_ach_account).toBe('');
    for (const f of ['pay_ach_bank', 'pay_ach_name', 'pay_ach_routing', 'pay_other_notes'] as const) {
      expect(isEncryptedValue(stored[f]), f).toBe(true);
      expect(nodeDecrypt(nodeKey(PASSWORD, USER), stored[f])).toBe(typed[f]);
    }
    expect(stored.pay_check_to).toBe('Crew Co LLC');
    expect(stored.pay_check_address).toBe('1 Main St');
    expect(stored.business_name).toBe('Crew Co');
    expect(payFieldsLocked(stored)).toBe(true);

    const loaded = await decryptPayFields(stored);
    expect(loaded).toEqual(typed);
    expect(payFieldsLocked(loaded)).toBe(false);
    // Saving again keeps values that are already encrypted as they are.
    expect(await encryptPayFields(stored)).toEqual(stored);
  });

  test('missing pay fields are stored as the empty text', async () => {
    const stored = await encryptPayFields({ business_name: 'Crew Co' } as CompanyProfile);
    for (const f of payFields) expect(stored[f]).toBe('');
  });

  test('with no key: loading keeps the fields locked; saving fails only for a new plain value', async () => {
    await storePayKey(PASSWORD, USER);
    const stored = await encryptPayFields({ ...blankProfile, ...bankDetails });
    clearPayKey();

    const loaded = await decryptPayFields(stored);
    expect(loaded).toEqual(stored);
    expect(payFieldsLocked(loaded)).toBe(true);
    // Nothing typed: the encrypted values go back unchanged.
    expect(await encryptPayFields({ ...loaded, business_name: 'Crew Co 2' })).toEqual({
      ...stored,
      business_name: 'Crew Co 2',
    });
    // A field cleared needs no key either.
    expect((await encryptPayFields({ ...loaded, pay_other_notes: '' })).pay_other_notes).toBe('');
    await expect(encryptPayFields({ ...loaded, pay_ach_account: '999' })).rejects.toThrow(LOCKED_MESSAGE);
    await expect(encryptPayFields({ ...blankProfile, pay_ach_bank: 'New Bank' })).rejects.toThrow(LOCKED_MESSAGE);
  });

  test('a field that does not open with the current key stays encrypted, the others open', async () => {
    await storePayKey(PASSWORD, USER);
    const mine = await encryptPayFields({ ...blankProfile, ...bankDetails });
    const foreign = nodeEncrypt(nodeKey('another password', USER), 'old account');
    const loaded = await decryptPayFields({ ...mine, pay_ach_account: foreign });
    expect(loaded.pay_ach_bank).toBe('First Bank');
    expect(loaded.pay_ach_account).toBe(foreign);
    expect(payFieldsLocked(loaded)).toBe(true);
  });

  test('a profile read right after sign-in waits for the key being derived', async () => {
    await storePayKey(PASSWORD, USER);
    const stored = await encryptPayFields({ ...blankProfile, ...bankDetails });
    clearPayKey();
    const storing = storePayKey(PASSWORD, USER);
    const loaded = await decryptPayFields(stored);
    await storing;
    expect(loaded.pay_ach_routing).toBe('021000021');
  });

  test('a profile read while the key is derived twice over opens with the later one', async () => {
    await storePayKey(PASSWORD, USER);
    const stored = await encryptPayFields({ ...blankProfile, ...bankDetails });
    clearPayKey();
    const first = storePayKey('another password', USER);
    const loaded = decryptPayFields(stored);
    const second = storePayKey(PASSWORD, USER);
    await Promise.all([first, second]);
    expect((await loaded).pay_ach_routing).toBe('021000021');
  });

  test('signing out while a key is being derived leaves no key behind', async () => {
    await storePayKey(PASSWORD, USER);
    const stored = await encryptPayFields({ ...blankProfile, ...bankDetails });
    clearPayKey();
    const storing = storePayKey(PASSWORD, USER);
    clearPayKey();
    await storing;
    expect(payFieldsLocked(await decryptPayFields(stored))).toBe(true);
    await expect(encryptPayFields({ ...blankProfile, pay_ach_bank: 'x' })).rejects.toThrow(LOCKED_MESSAGE);
  });

  test('after clearing and storing again with the same password the fields open again', async () => {
    await storePayKey(PASSWORD, USER);
    const stored = await encryptPayFields({ ...blankProfile, ...bankDetails });
    clearPayKey();
    expect(payFieldsLocked(await decryptPayFields(stored))).toBe(true);
    await storePayKey(PASSWORD, USER);
    expect(await decryptPayFields(stored)).toEqual({ ...blankProfile, ...bankDetails });
  });
});
