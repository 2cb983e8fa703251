// My Company in browser mode: the page outside the desktop shell, on a stand-in hosted store and
// sign-in, with the real payment-field encryption.
import { screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CompanyProfile } from '../data';
import {
  clearPayKey,
  decryptField,
  derivePayKey,
  encryptField,
  isEncryptedValue,
  LOCKED_MESSAGE,
  payFields,
  payFieldsLocked,
} from '../data/payCrypto';
import { renderPage, withFakeStore } from '../test/pages';
import { profileWith } from '../test/records';
import { WRONG_PASSWORD } from './payKey';
import { SettingsPage } from './SettingsPage';

vi.mock('../data/ipc', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../data/ipc')>()),
  inDesktop: false,
}));

const USER = { id: '6f1c3e0a-5b7d-4c1e-9a2b-0d3f4e5a6b7c', email: 'crew@example.com' };
const PASSWORD = 'correct horse';
const account = vi.hoisted(() => ({
  signedIn: true,
  signIns: [] as { email: string; password: string }[],
}));
vi.mock('../shell/hosted', () => ({
  hostedConfigured: true,
  hostedClient: () => ({
    auth: {
      getUser: async () =>
        account.signedIn
          ? { data: { user: USER }, error: null }
          : {
              data: { user: null },
              error: Object.assign(new Error('Auth session missing!'), { name: 'AuthSessionMissingError' }),
            },
      signInWithPassword: async (credentials: { email: string; password: string }) => {
        account.signIns.push(credentials);
        return credentials.password === PASSWORD
          ? { data: { user: USER }, error: null }
          : {
              data: { user: null },
              error: { status: 400, code: 'invalid_credentials', message: 'Invalid login credentials' },
            };
      },
    },
  }),
}));

let stored: CompanyProfile | null;
let failNextRead = false;
withFakeStore(() => ({
  getCompanyProfile: async () => {
    if (failNextRead) {
      failNextRead = false;
      throw new Error('Failed to fetch');
    }
    return stored && { ...stored };
  },
  saveCompanyProfile: async (profile) => {
    stored = { ...profile };
  },
}));

const key = () => derivePayKey(PASSWORD, USER.id);
beforeEach(() => {
  clearPayKey();
  stored = null;
  failNextRead = false;
  account.signedIn = true;
  account.signIns.length = 0;
});

async function openPage() {
  const page = renderPage(<SettingsPage />);
  await screen.findByRole('button', { name: 'Save' });
  return page;
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const card = (title: string) => screen.getByRole('region', { name: title });

/** A stored profile whose bank details were saved under the user's key. */
async function lockedProfile(): Promise<CompanyProfile> {
  const k = await key();
  return profileWith({
    city: 'Austin',
    pay_check_to: 'Dana Reyes',
    pay_ach_bank: await encryptField(k, 'First Bank'),
    pay_ach_name: await encryptField(k, 'Dana Reyes'),
    pay_ach_routing: await encryptField(k, '111000025'),
    pay_ach_account: await encryptField(k, '000123456789'),
    pay_other_notes: '',
  });
}

describe('in a browser', () => {
  it('has no e-mail card and says where the data lives', async () => {
    await openPage();
    expect(card('Welcome to Larkspan 👋')).toHaveTextContent(
      'Set up your business details below, then add your roles & rates and your first client. ' +
        'Your data is stored in your own private account — no one else can see it.',
    );
    expect(screen.queryByRole('region', { name: 'Email sending (SMTP)' })).toBeNull();
    expect(screen.queryByLabelText('SMTP host')).toBeNull();
    // This build has no Stripe client id.
    expect(screen.queryByRole('region', { name: 'Accept card payments (Stripe)' })).toBeNull();
    expect(
      within(card('Payment options')).getByText(
        /^🔒 Your bank details and payment notes are encrypted in your browser/,
      ),
    ).toHaveTextContent(
      "🔒 Your bank details and payment notes are encrypted in your browser before they're saved — stored only as unreadable ciphertext, so no one but you (not even us) can read them.",
    );
  });
});

describe('locked bank details', () => {
  it('stand in for the five fields until the right password unlocks them', async () => {
    stored = await lockedProfile();
    const { user } = await openPage();
    const payment = card('Payment options');
    expect(
      within(payment)
        .getAllByRole('heading', { level: 3 })
        .map((h) => h.textContent),
    ).toEqual(['Check', 'Bank transfer / ACH & notes']);
    expect(within(payment).getByText(/^🔒 Your bank details are encrypted/)).toHaveTextContent(
      "🔒 Your bank details are encrypted and can't be read on this device yet. Enter your password to unlock them.",
    );
    for (const label of [
      'Bank name',
      'Account holder name',
      'Routing number',
      'Account number',
      'Other payment notes (Zelle, Venmo, PayPal, etc.)',
    ]) {
      expect(screen.queryByLabelText(label)).toBeNull();
    }
    expect(field('Make checks payable to').value).toBe('Dana Reyes');
    const unlock = within(payment).getByRole('button', { name: 'Unlock' });
    expect(unlock).toBeDisabled();
    expect(field('Password')).toHaveAttribute('type', 'password');

    // A wrong password opens nothing, says so, and its key is not kept.
    await user.type(field('Password'), 'wrong horse');
    await user.click(unlock);
    expect(within(payment).getByRole('button', { name: 'Unlocking…' })).toBeDisabled();
    const error = await within(payment).findByRole('alert');
    expect(error).toHaveTextContent(WRONG_PASSWORD);
    expect(error).toHaveStyle({ color: 'var(--red)', fontSize: '13px' });
    expect(screen.queryByLabelText('Bank name')).toBeNull();
    const underWrongKey = await encryptField(await derivePayKey('wrong horse', USER.id), 'probe');
    const { decryptPayFields } = await import('../data/payCrypto');
    expect((await decryptPayFields(profileWith({ pay_ach_bank: underWrongKey }))).pay_ach_bank).toBe(underWrongKey);

    // The right one: the form becomes the stored profile, unsaved edits replaced.
    await user.type(field('City'), ' TX');
    await user.clear(field('Password'));
    await user.type(field('Password'), `${PASSWORD}{Enter}`);
    expect(await screen.findByLabelText('Bank name')).toHaveValue('First Bank');
    expect(field('Account number').value).toBe('000123456789');
    expect(field('City').value).toBe('Austin');
    // Enter there only unlocked: the profile around the field was not saved with it.
    expect(stored!.city).toBe('Austin');
    expect(screen.queryByText('Saved ✓')).toBeNull();
    expect(screen.queryByText(/can't be read on this device yet/)).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();

    // Saving encrypts again: the store sees ciphertext only.
    await user.clear(field('Routing number'));
    await user.type(field('Routing number'), '021000021');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved ✓');
    const k = await key();
    for (const f of ['pay_ach_bank', 'pay_ach_name', 'pay_ach_routing', 'pay_ach_account'] as const) {
      expect(isEncryptedValue(stored![f])).toBe(true);
    }
    expect(await decryptField(k, stored!.pay_ach_routing)).toBe('021000021');
    expect(stored!.pay_other_notes).toBe('');
    expect(stored!.pay_check_to).toBe('Dana Reyes');
  });

  it('are written back unchanged by a save while locked', async () => {
    const locked = await lockedProfile();
    stored = { ...locked };
    const { user } = await openPage();
    await user.type(field('City'), '!');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved ✓');
    for (const f of payFields) expect(stored![f]).toBe(locked[f]);
    expect(stored!.city).toBe('Austin!');
  });

  it('cannot be unlocked without a signed-in user', async () => {
    stored = await lockedProfile();
    account.signedIn = false;
    const { user } = await openPage();
    await user.type(field('Password'), PASSWORD);
    await user.click(screen.getByRole('button', { name: 'Unlock' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Not signed in');
    expect(screen.getByRole('button', { name: 'Unlock' })).toBeEnabled();
  });

  it('keep no key when the read after the derivation fails', async () => {
    stored = await lockedProfile();
    const { user } = await openPage();
    failNextRead = true; // the read after the key is made
    await user.type(field('Password'), PASSWORD);
    await user.click(screen.getByRole('button', { name: 'Unlock' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to fetch');
    expect(screen.queryByLabelText('Bank name')).toBeNull();
    const { decryptPayFields } = await import('../data/payCrypto');
    expect(payFieldsLocked(await decryptPayFields(stored!))).toBe(true);
  });
});

describe('bank details typed before any key exists', () => {
  it('ask for the password, checked by the service, before they are encrypted and saved', async () => {
    stored = profileWith();
    const { user } = await openPage();
    await user.type(field('Bank name'), 'First Bank');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    const refused = await screen.findByText(LOCKED_MESSAGE);
    expect(refused).toHaveStyle({ color: 'var(--red)' });
    expect(stored!.pay_ach_bank).toBe('');
    // The fields stay; the password is asked for below them.
    const payment = card('Payment options');
    expect(field('Bank name').value).toBe('First Bank');
    expect(within(payment).getByText(/^🔒 Enter your password/)).toBeInTheDocument();

    await user.type(field('Password'), 'wrong horse');
    await user.click(within(payment).getByRole('button', { name: 'Unlock' }));
    expect(await within(payment).findByText(WRONG_PASSWORD)).toBeInTheDocument();
    await user.clear(field('Password'));
    await user.type(field('Password'), PASSWORD);
    await user.click(within(payment).getByRole('button', { name: 'Unlock' }));
    await waitFor(() => expect(screen.queryByLabelText('Password')).toBeNull());
    expect(screen.queryByText(LOCKED_MESSAGE)).toBeNull();
    expect(account.signIns).toEqual([
      { email: USER.email, password: 'wrong horse' },
      { email: USER.email, password: PASSWORD },
    ]);

    await user.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Saved ✓');
    expect(await decryptField(await key(), stored!.pay_ach_bank)).toBe('First Bank');
  });
});
