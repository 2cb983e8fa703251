import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startMailServer, type MailServer } from '../../tests/email/mailServer.mjs';
import { NUMBER_HINT } from '../components';
import { nextInvoiceNumber } from '../data';
import { setInvoke } from '../data/ipc';
import { stateCodes, stateTaxTable } from '../taxes';
import { renderPage, takeConsoleErrors, useTestHost } from '../test/pages';
import { PROFILE_FIELDS } from '../test/records';
import type { TestHost } from '../test/testHost';
import { defaultCompanyProfile } from './profileForm';
import { SettingsPage } from './SettingsPage';
import { TEST_BODY, TEST_SUBJECT } from './smtpForm';

async function openPage() {
  const page = renderPage(<SettingsPage />);
  await screen.findByRole('button', { name: 'Save' });
  return page;
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

type User = Awaited<ReturnType<typeof openPage>>['user'];
/** Replaces a field's text as one paste: typing a whole form key by key in jsdom is slow on a busy machine. */
async function enter(user: User, label: string, text: string) {
  await user.clear(field(label));
  if (text === '') return;
  await user.click(field(label));
  await user.paste(text);
}
const card = (title: string) => screen.getByRole('region', { name: title });
const saveButton = () => screen.getByRole('button', { name: 'Save' });

async function storedProfile(host: TestHost) {
  const rows = await host.select<Record<string, unknown>>('SELECT * FROM company_profile');
  expect(rows).toHaveLength(1);
  return rows[0];
}

/** The 27 stored fields of a row. */
const stored27 = (row: Record<string, unknown>) => Object.fromEntries(PROFILE_FIELDS.map((f) => [f, row[f]]));

describe('a first run', () => {
  const db = useTestHost();

  it('draws every card, label, placeholder and hint', async () => {
    const { container } = await openPage();
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('My Company');
    expect(screen.getByText('This information appears on every invoice you send.')).toHaveClass('page-sub');
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Welcome to Larkspan 👋',
      'Business details',
      'Invoicing defaults',
      'Invoice appearance',
      'Payment options',
      'Tax profile',
      'Email sending (SMTP)',
    ]);
    expect([...container.querySelectorAll('label')].map((l) => l.textContent)).toEqual([
      'Business / your name *',
      'Contact name',
      'Email',
      'Phone',
      'Address line 1',
      'Address line 2',
      'City',
      'State',
      'ZIP',
      'Logo (appears on invoices)',
      'Brand color (invoice accents)',
      'Payment terms (days until due)',
      'Invoice number prefix',
      'Next invoice number',
      'Header style',
      'Header band color',
      'Footer note (shown at the bottom of every invoice)',
      'Make checks payable to',
      'Mail checks to (address)',
      'Bank name',
      'Account holder name',
      'Routing number',
      'Account number',
      'Other payment notes (Zelle, Venmo, PayPal, etc.)',
      'Home state (where you pay income tax)',
      'Filing status',
      'SMTP host',
      'Port',
      'Username (usually your email)',
      'Password ',
      'From name',
      'From email',
    ]);
    expect(
      within(card('Payment options'))
        .getAllByRole('heading', { level: 3 })
        .map((h) => h.textContent),
    ).toEqual(['Check', 'Bank transfer / ACH', 'Other']);
    const options = (label: string) =>
      [...field(label).querySelectorAll('option')].map((o) => [o.value, o.textContent]);
    expect(options('State')).toEqual([['', '—'], ...stateCodes.map((c) => [c, c])]);
    expect(options('Home state (where you pay income tax)')).toEqual([
      ['', '—'],
      ...stateCodes.map((c) => [c, `${c} — ${stateTaxTable[c].name}`]),
    ]);
    expect(options('Home state (where you pay income tax)')).toContainEqual(['TX', 'TX — Texas']);
    expect(options('Filing status')).toEqual([
      ['single', 'Single'],
      ['married_joint', 'Married filing jointly'],
      ['head_of_household', 'Head of household'],
    ]);
    expect(options('Header style')).toEqual([
      ['band', 'Branded header band (logo in a color bar)'],
      ['minimal', 'Minimal (thin accent stripe)'],
    ]);
    expect(options('Header band color')).toEqual([
      ['auto', "Match my logo's background"],
      ['brand', 'Use my brand color'],
    ]);

    expect(field('Business / your name *').placeholder).toMatch(/^e\.g\. \w+ \w+ \w+ LLC$/);
    expect(field('Footer note (shown at the bottom of every invoice)').placeholder).toBe(
      'e.g. Thanks for having me on the show! Net-30. Late payments accrue 1.5%/mo. EIN 12-3456789',
    );
    expect(field('Mail checks to (address)').placeholder).toBe('123 Main St, City, ST 00000');
    expect(field('Other payment notes (Zelle, Venmo, PayPal, etc.)').placeholder).toMatch(/^\S.*@.* · .*@\S+$/);
    expect(field('Logo (appears on invoices)')).toHaveAttribute('accept', 'image/png,image/jpeg');
    for (const label of ['Payment terms (days until due)', 'Next invoice number']) {
      expect(field(label)).toHaveAttribute('inputmode', 'decimal');
    }
    expect(field('Port')).toHaveAttribute('placeholder', '587');
    expect(field('SMTP host').placeholder).toBe('smtp.gmail.com');
    expect(field('Password')).toHaveAttribute('type', 'password');
    expect(field('Password')).not.toHaveAttribute('placeholder');
    for (const hint of [
      'Used for the invoice title, totals, and the Pay Online button.',
      '“Match logo” blends the bar into your logo; for a transparent logo it uses your brand color.',
      'Leave blank to use the default “Please remit payment within 30 days. Thank you!”',
    ]) {
      expect(screen.getByText(hint)).toHaveClass('suffix');
    }
    expect(screen.getByText('Controls how your invoice PDF looks.')).toHaveClass('faint');
    expect(screen.getByText(/^Used to estimate how much to set aside for taxes\./)).toHaveClass('faint');
    expect(within(card('Payment options')).getByText('Your data stays on this computer.')).toHaveClass('faint');
    const smtp = card('Email sending (SMTP)');
    expect(smtp).toHaveTextContent(
      /^Email sending \(SMTP\)Send invoices straight from the app using your own email account\./,
    );
    expect(smtp).toHaveTextContent("Your password is stored in the system keychain, never in the app's database.");
    const link = within(smtp).getByRole('link', { name: 'app password' });
    expect(link).toHaveAttribute('target', '_blank');
    expect(link.getAttribute('href')).toMatch(/^https:\/\//);
    expect(within(smtp).getByText('smtp.gmail.com').tagName).toBe('CODE');
    // No Stripe client id in this build: no card-payment card.
    expect(screen.queryByRole('region', { name: 'Accept card payments (Stripe)' })).toBeNull();
  });

  it('starts from the defaults under a welcome card; Save waits for a name of more than spaces and stores the whole form', async () => {
    const { user } = await openPage();
    const welcome = card('Welcome to Larkspan 👋');
    expect(welcome).toHaveTextContent(
      'Set up your business details below, then add your roles & rates and your first client. ' +
        'Everything you enter stays on this computer — nothing is uploaded anywhere.',
    );
    expect(welcome.getAttribute('style')).toContain('var(--accent)');
    const shown = Object.fromEntries(
      [
        'Business / your name *',
        'State',
        'Payment terms (days until due)',
        'Invoice number prefix',
        'Next invoice number',
        'Header style',
        'Header band color',
        'Home state (where you pay income tax)',
        'Filing status',
        'Brand color code',
        'Brand color (invoice accents)',
        'Port',
        'SMTP host',
      ].map((l) => [l, field(l).value]),
    );
    expect(shown).toEqual({
      'Business / your name *': '',
      State: '',
      'Payment terms (days until due)': '30',
      'Invoice number prefix': 'INV-',
      'Next invoice number': '1',
      'Header style': 'band',
      'Header band color': 'auto',
      'Home state (where you pay income tax)': '',
      'Filing status': 'single',
      'Brand color code': '#f5a623',
      'Brand color (invoice accents)': '#f5a623',
      Port: '587',
      'SMTP host': '',
    });
    expect(screen.queryByRole('img', { name: 'logo' })).toBeNull();

    expect(saveButton()).toBeDisabled();
    await user.type(field('Business / your name *'), '   ');
    expect(saveButton()).toBeDisabled();
    await user.type(field('Business / your name *'), 'Harbor Light & Sound ');
    expect(saveButton()).toBeEnabled();
    await user.click(saveButton());

    expect(await screen.findByText('Saved ✓')).toHaveStyle({ color: 'var(--green)' });
    expect(screen.queryByRole('region', { name: 'Welcome to Larkspan 👋' })).toBeNull();
    const row = await storedProfile(db.host());
    expect(stored27(row)).toEqual({
      ...defaultCompanyProfile,
      business_name: '   Harbor Light & Sound ',
      tax_year: 2026,
    });
    await user.type(field('City'), 'A');
    expect(screen.queryByText('Saved ✓')).toBeNull();
  });
});

describe('the profile', () => {
  const db = useTestHost();
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7, 8, 9]);
  const pngUrl = `data:image/png;base64,${Buffer.from(png).toString('base64')}`;

  it('stores every field as typed with the logo whole, and shows them all when the page opens again', async () => {
    const { user, unmount } = await openPage();
    const typed: [string, string][] = [
      ['Business / your name *', ' Harbor Light & Sound LLC'],
      ['Contact name', 'Dana Reyes'],
      ['Email', 'dana@harbor.example'],
      ['Phone', '555-0100'],
      ['Address line 1', '12 Pier Rd'],
      ['Address line 2', 'Unit 3'],
      ['City', 'Austin'],
      ['ZIP', '78701'],
      ['Invoice number prefix', 'HLS-'],
      ['Footer note (shown at the bottom of every invoice)', 'Thanks!\nNet-15'],
      ['Make checks payable to', 'Dana Reyes'],
      ['Mail checks to (address)', 'PO Box 9, Austin, TX 78701'],
      ['Bank name', 'First Bank'],
      ['Account holder name', 'Dana Reyes'],
      ['Routing number', '111000025'],
      ['Account number', '000123456789'],
      ['Other payment notes (Zelle, Venmo, PayPal, etc.)', 'Zelle: dana@harbor.example'],
    ];
    for (const [label, text] of [...typed, ['Payment terms (days until due)', '15'], ['Next invoice number', '42']]) {
      await enter(user, label, text);
    }
    await user.selectOptions(field('State'), 'TX');
    await user.selectOptions(field('Home state (where you pay income tax)'), 'CA');
    await user.selectOptions(field('Filing status'), 'head_of_household');
    await user.selectOptions(field('Header band color'), 'brand');
    await enter(user, 'Brand color code', '#0a7cff');
    await user.upload(field('Logo (appears on invoices)'), new File([png], 'logo.png', { type: 'image/png' }));
    const preview = await screen.findByRole('img', { name: 'logo' });
    expect(preview).toHaveAttribute('src', pngUrl);
    expect(preview).toHaveStyle({ maxHeight: '48px', maxWidth: '160px', marginTop: '6px', objectFit: 'contain' });
    // A cancelled choice changes nothing.
    await user.upload(field('Logo (appears on invoices)'), []);
    expect(screen.getByRole('img', { name: 'logo' })).toHaveAttribute('src', pngUrl);
    await user.click(saveButton());
    await screen.findByText('Saved ✓');

    const expected = {
      ...defaultCompanyProfile,
      business_name: ' Harbor Light & Sound LLC',
      contact_name: 'Dana Reyes',
      email: 'dana@harbor.example',
      phone: '555-0100',
      address1: '12 Pier Rd',
      address2: 'Unit 3',
      city: 'Austin',
      state: 'TX',
      zip: '78701',
      logo_data: pngUrl,
      payment_terms_days: 15,
      invoice_prefix: 'HLS-',
      next_invoice_number: 42,
      home_state: 'CA',
      filing_status: 'head_of_household',
      pay_check_to: 'Dana Reyes',
      pay_check_address: 'PO Box 9, Austin, TX 78701',
      pay_ach_bank: 'First Bank',
      pay_ach_name: 'Dana Reyes',
      pay_ach_routing: '111000025',
      pay_ach_account: '000123456789',
      pay_other_notes: 'Zelle: dana@harbor.example',
      brand_color: '#0a7cff',
      header_style: 'band',
      header_color: 'brand',
      invoice_footer: 'Thanks!\nNet-15',
    };
    expect(stored27(await storedProfile(db.host()))).toEqual(expected);

    unmount();
    await openPage();
    expect(screen.queryByRole('region', { name: 'Welcome to Larkspan 👋' })).toBeNull();
    for (const [label, text] of typed) expect(field(label).value).toBe(text);
    expect(field('Payment terms (days until due)').value).toBe('15');
    expect(field('Next invoice number').value).toBe('42');
    expect(field('State').value).toBe('TX');
    expect(field('Filing status').value).toBe('head_of_household');
    expect(field('Brand color (invoice accents)').value).toBe('#0a7cff');
    expect(screen.getByRole('img', { name: 'logo' })).toHaveAttribute('src', pngUrl);
    // The check payee's placeholder is the business name.
    expect(field('Make checks payable to').placeholder).toBe(' Harbor Light & Sound LLC');
    expect(field('From name').placeholder).toBe(' Harbor Light & Sound LLC');
  });

  it('saves emptied numbers as 0, and either number unchecked', async () => {
    const { user } = await openPage();
    await user.clear(field('Payment terms (days until due)'));
    await user.clear(field('Next invoice number'));
    await user.click(saveButton());
    await screen.findByText('Saved ✓');
    expect(await storedProfile(db.host())).toMatchObject({ payment_terms_days: 0, next_invoice_number: 0 });
    await enter(user, 'Payment terms (days until due)', '-5');
    await user.click(saveButton());
    await waitFor(async () => expect(await storedProfile(db.host())).toMatchObject({ payment_terms_days: -5 }));
  });

  it.each([
    ['Payment terms (days until due)', '1,200'],
    ['Payment terms (days until due)', '12..5'],
    ['Next invoice number', '1,200'],
    ['Next invoice number', 'abc'],
  ])('%s typed %j keeps the text and shows the hint; "Save" and Enter store nothing', async (label, text) => {
    await db.host().execute('UPDATE company_profile SET payment_terms_days = 30, next_invoice_number = 8');
    const before = await storedProfile(db.host());
    const { user } = await openPage();
    await enter(user, 'Contact name', 'Changed');
    await enter(user, label, text);
    expect(field(label).value).toBe(text);
    expect(field(label)).toHaveAccessibleDescription(NUMBER_HINT);
    expect(saveButton()).toBeDisabled();
    await user.type(field('Contact name'), '{Enter}');
    await user.type(field(label), '{Enter}');
    expect(await storedProfile(db.host())).toEqual(before);
    expect(screen.queryByText('Saved ✓')).toBeNull();
    // Put right, it saves.
    await enter(user, label, '12');
    expect(screen.queryByText(NUMBER_HINT)).toBeNull();
    await user.click(saveButton());
    await screen.findByText('Saved ✓');
    expect(await storedProfile(db.host())).toMatchObject({ contact_name: 'Changed' });
  });

  describe('the invoice counter', () => {
    const setCounter = (n: number) => db.host().execute(`UPDATE company_profile SET next_invoice_number = ${n}`);
    const counter = async () => (await storedProfile(db.host())).next_invoice_number;

    it('typed lower (or higher) is stored as typed, and the next invoice takes it', async () => {
      await setCounter(8);
      const { user } = await openPage();
      await enter(user, 'Invoice number prefix', '2027-');
      await enter(user, 'Next invoice number', '1');
      await user.click(saveButton());
      await screen.findByText('Saved ✓');
      expect(await counter()).toBe(1);
      expect(field('Next invoice number').value).toBe('1');
      expect(await nextInvoiceNumber()).toBe('2027-0001');
      await enter(user, 'Next invoice number', '50');
      await user.click(saveButton());
      await screen.findByText('Saved ✓');
      expect(await counter()).toBe(50);
    });

    it('left as it was filled, a save keeps the counter stored meanwhile, also on later saves', async () => {
      await setCounter(31);
      const { user } = await openPage();
      expect(field('Next invoice number').value).toBe('31');
      // Invoices INV-0031…0033 are numbered while this form still says 31.
      await setCounter(34);
      await enter(user, 'Contact name', 'Dana R.');
      await user.click(saveButton());
      await screen.findByText('Saved ✓');
      expect(await storedProfile(db.host())).toMatchObject({ contact_name: 'Dana R.', next_invoice_number: 34 });
      expect(field('Next invoice number').value).toBe('34');
      await setCounter(40);
      await enter(user, 'Phone', '555-0199');
      await user.click(saveButton());
      await screen.findByText('Saved ✓');
      expect(await storedProfile(db.host())).toMatchObject({ phone: '555-0199', next_invoice_number: 40 });
      expect(field('Next invoice number').value).toBe('40');
    });
  });

  it('the footer hint follows the payment terms as they are typed', async () => {
    const { user } = await openPage();
    const terms = field('Payment terms (days until due)');
    await user.clear(terms);
    await user.type(terms, '45');
    expect(
      screen.getByText('Leave blank to use the default “Please remit payment within 45 days. Thank you!”'),
    ).toHaveClass('suffix');
    await user.clear(terms);
    expect(
      screen.getByText('Leave blank to use the default “Please remit payment within 0 days. Thank you!”'),
    ).toBeInTheDocument();
  });

  it('hides the band colour for the minimal header and keeps its value; "band" shows it again', async () => {
    const { user } = await openPage();
    await user.selectOptions(field('Header band color'), 'auto');
    await user.selectOptions(field('Header style'), 'minimal');
    expect(screen.queryByLabelText('Header band color')).toBeNull();
    expect(screen.queryByText(/^“Match logo” blends/)).toBeNull();
    await user.click(saveButton());
    await screen.findByText('Saved ✓');
    expect(await storedProfile(db.host())).toMatchObject({ header_style: 'minimal', header_color: 'auto' });
    await user.selectOptions(field('Header style'), 'band');
    expect(field('Header band color').value).toBe('auto');
  });

  it('keeps the colour picker and its text in step; an empty text shows the default colour in the picker', async () => {
    const { user } = await openPage();
    const picker = field('Brand color (invoice accents)');
    expect(picker).toHaveAttribute('type', 'color');
    expect(picker).toHaveStyle({ width: '48px', height: '38px', padding: '2px', cursor: 'pointer' });
    fireEvent.input(picker, { target: { value: '#336699' } });
    expect(field('Brand color code').value).toBe('#336699');
    await user.clear(field('Brand color code'));
    expect(picker.value).toBe('#f5a623');
    expect(field('Brand color code').placeholder).toBe('#f5a623');
    await user.type(field('Brand color code'), 'teal');
    await user.click(saveButton());
    await screen.findByText('Saved ✓');
    // The text is stored without any check.
    expect(await storedProfile(db.host())).toMatchObject({ brand_color: 'teal' });
  });

  it('a failed save shows the bare message in red, keeps the form, and the next save clears it', async () => {
    await db
      .host()
      .execute(
        `CREATE TRIGGER refuse BEFORE UPDATE ON company_profile BEGIN SELECT RAISE(ABORT, 'the disk is full'); END`,
      );
    const { user } = await openPage();
    await user.type(field('City'), 'Denver');
    await user.click(saveButton());
    const error = await screen.findByRole('alert');
    expect(error.textContent).toMatch(/^error returned from database: .*the disk is full$/);
    expect(error).toHaveStyle({ color: 'var(--red)' });
    expect(screen.queryByText('Saved ✓')).toBeNull();
    expect(field('City').value).toContain('Denver');
    await db.host().execute('DROP TRIGGER refuse');
    await user.click(saveButton());
    await screen.findByText('Saved ✓');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('a profile that cannot be read', () => {
  const db = useTestHost();

  it('ends the load quietly: the defaults, no welcome card, and the e-mail settings left unread', async () => {
    await db.host().execute(`INSERT INTO settings (key, value) VALUES ('smtp_config', $1)`, [
      JSON.stringify({
        host: 'smtp.example.test',
        port: 465,
        username: 'crew',
        from_name: '',
        from_email: 'crew@example.test',
      }),
    ]);
    await db.host().execute('ALTER TABLE company_profile RENAME TO company_profile_gone');
    await openPage();
    expect(takeConsoleErrors()).toEqual([
      expect.stringMatching(/^failed to load profile .*no such table: company_profile/),
    ]);
    expect(screen.queryByRole('region', { name: 'Welcome to Larkspan 👋' })).toBeNull();
    expect(field('Business / your name *').value).toBe('');
    expect(field('Invoice number prefix').value).toBe('INV-');
    expect(field('SMTP host').value).toBe('');
    expect(field('Port').value).toBe('587');
  });
});

describe('e-mail settings', () => {
  const USER = 'crew@example.test';
  const PASSWORD = 'smtp-Secret-pässword ';
  let mail: MailServer;
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  beforeAll(async () => {
    mail = await startMailServer({ user: USER, password: PASSWORD });
  });
  const db = useTestHost(() => ({ keyring: true, env: { SSL_CERT_FILE: mail.caFile } }));
  beforeAll(() => {
    // Every call still goes to the host; the test sees which e-mail commands the page sent.
    setInvoke((cmd, args, options) => {
      if (!cmd.startsWith('plugin:')) calls.push({ cmd, args: args as Record<string, unknown> });
      return db.host().invoke(cmd, args, options);
    });
  });
  afterAll(async () => {
    await mail?.stop();
  });

  const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  const status = () => screen.queryByRole('status');
  const storedConfig = async () => {
    const rows = await db.host().select<{ value: string }>(`SELECT value FROM settings WHERE key = 'smtp_config'`);
    return rows.length ? JSON.parse(rows[0].value) : null;
  };
  const saveEmail = () => screen.getByRole('button', { name: 'Save email settings' });
  const testButton = () => screen.getByRole('button', { name: /^(Send test email|Sending…)$/ });

  async function fillSmtp(user: User, values: Record<string, string>) {
    for (const [label, text] of Object.entries(values)) await enter(user, label, text);
  }

  it('stores the settings trimmed with port "" or "0" as 587, keeps the fields as typed, and stores no password', async () => {
    const { user } = await openPage();
    for (const port of ['', '0', '2525']) {
      await fillSmtp(user, {
        'SMTP host': ' smtp.example.test ',
        Port: port,
        'Username (usually your email)': ` ${USER} `,
        'From name': ' Harbor Light ',
        'From email': ` ${USER}`,
      });
      await user.click(saveEmail());
      await waitFor(() => expect(status()).toHaveTextContent('Email settings saved ✓'));
      expect(status()).toHaveStyle({ color: 'var(--green)' });
      expect(await storedConfig()).toEqual({
        host: 'smtp.example.test',
        port: port === '2525' ? 2525 : 587,
        username: USER,
        from_name: 'Harbor Light',
        from_email: USER,
      });
    }
    expect(field('SMTP host').value).toBe(' smtp.example.test ');
    expect(field('From name').value).toBe(' Harbor Light ');
    expect(sent('save_smtp_password')).toEqual([]);
  });

  it('a typed password goes to the keyring only: the field empties and says so, and the next save sends none', async () => {
    const { user, unmount } = await openPage();
    await fillSmtp(user, {
      'SMTP host': '127.0.0.1',
      Port: String(mail.ports.starttls),
      'Username (usually your email)': ` ${USER} `,
    });
    await user.type(field('Password'), PASSWORD);
    await user.click(saveEmail());
    await waitFor(() => expect(status()).toHaveTextContent('Email settings saved ✓'));
    expect(sent('save_smtp_password')).toEqual([
      { cmd: 'save_smtp_password', args: { username: USER, password: PASSWORD } },
    ]);
    const password = field('Password (saved ✓)');
    expect(password.value).toBe('');
    expect(password.placeholder).toBe('••••••••');
    expect(await db.host().invoke('has_smtp_password', { username: USER })).toBe(true);

    // Typing shows the plain label again; emptied, it reads "(saved ✓)" once more.
    await user.type(password, 'x');
    expect(screen.getByLabelText('Password')).toBe(password);
    await user.clear(password);
    expect(screen.getByLabelText('Password (saved ✓)')).toBe(password);

    await user.click(saveEmail());
    await waitFor(() => expect(sent('save_smtp_password')).toHaveLength(1));
    await waitFor(() => expect(status()).toHaveTextContent('Email settings saved ✓'));
    expect(sent('save_smtp_password')).toHaveLength(1);

    // Opening the page again asks the keyring about the stored user name.
    unmount();
    calls.length = 0;
    await openPage();
    expect(sent('has_smtp_password')).toEqual([{ cmd: 'has_smtp_password', args: { username: USER } }]);
    expect(screen.getByLabelText('Password (saved ✓)')).toHaveValue('');
    // The mark does not follow edits of the user name.
    await user.type(field('Username (usually your email)'), 'x');
    expect(screen.getByLabelText('Password (saved ✓)')).toBeInTheDocument();

    // The password is nowhere in the database's files, and never in the page.
    const files = readdirSync(db.host().dataDir).map((f) => readFileSync(join(db.host().dataDir, f)));
    expect(files.length).toBeGreaterThan(0);
    for (const bytes of files) expect(bytes.includes(Buffer.from(PASSWORD.trim()))).toBe(false);
    expect(document.body.innerHTML).not.toContain(PASSWORD.trim());
  });

  it('"Send test email" waits for a host, a user name and a from address; spaces count', async () => {
    const { user } = await openPage();
    await fillSmtp(user, { 'SMTP host': '', 'Username (usually your email)': '', 'From email': '' });
    expect(testButton()).toBeDisabled();
    await user.type(field('SMTP host'), ' ');
    await user.type(field('Username (usually your email)'), ' ');
    expect(testButton()).toBeDisabled();
    await user.type(field('From email'), ' ');
    expect(testButton()).toBeEnabled();
    expect(saveEmail()).toBeEnabled();
  });

  it('sends the test to the from address as "Larkspan" when no from name is set, after storing the settings', async () => {
    const { user } = await openPage();
    await fillSmtp(user, {
      'SMTP host': ' 127.0.0.1',
      Port: String(mail.ports.starttls),
      'Username (usually your email)': USER,
      'From name': '  ',
      'From email': ` ${USER} `,
    });
    calls.length = 0;
    const before = mail.messages().length;
    await user.click(testButton());
    await waitFor(() => expect(status()).toHaveTextContent(`Test email sent to ${USER} ✓`));
    expect(status()).toHaveStyle({ color: 'var(--green)' });
    expect(testButton()).toHaveTextContent('Send test email');
    expect(calls.map((c) => c.cmd)).toEqual(['send_invoice_email']);
    expect(calls[0].args).toEqual({
      config: { host: '127.0.0.1', port: mail.ports.starttls, username: USER, from_name: 'Larkspan', from_email: USER },
      message: {
        to: USER,
        cc: null,
        subject: TEST_SUBJECT,
        body: TEST_BODY,
        attachment_name: null,
        attachment_b64: null,
      },
    });
    // The settings were stored first, with the from name as typed (trimmed), not the fallback.
    expect(await storedConfig()).toMatchObject({ host: '127.0.0.1', from_name: '' });
    const messages = await mail.waitForMessages(before + 1);
    const arrived = messages.at(-1)!;
    expect(arrived.rcpt_tos).toEqual([USER]);
    expect(arrived.login).toBe(USER);
    const header = (name: string) => arrived.headers.find(([k]) => k.toLowerCase() === name)?.[1];
    expect(header('from')).toBe(`Larkspan <${USER}>`);
    expect(header('subject')).toBe('Larkspan test email');
    const [text] = arrived.parts;
    expect(Buffer.from(text.payload_b64, 'base64').toString('utf8').trimEnd()).toBe(TEST_BODY);
  });

  it('a wrong password: "Test failed: …" in red; an SMTP edit clears it, a profile edit does not', async () => {
    const { user } = await openPage();
    await fillSmtp(user, {
      'SMTP host': '127.0.0.1',
      Port: String(mail.ports.starttls),
      'Username (usually your email)': USER,
      'From email': USER,
    });
    await user.type(field('Password (saved ✓)'), 'not the password');
    await user.click(testButton());
    await waitFor(() => expect(status()?.textContent).toMatch(/^Test failed: permanent error \(535\)/));
    expect(status()).toHaveStyle({ color: 'var(--red)' });
    await user.type(field('City'), 'Reno');
    expect(status()).not.toBeNull();
    await user.type(field('From name'), 'H');
    expect(status()).toBeNull();
    // Put the right password back for the groups that follow.
    await user.type(field('Password (saved ✓)'), PASSWORD);
    await user.click(saveEmail());
    await waitFor(() => expect(status()).toHaveTextContent('Email settings saved ✓'));
  });

  it('a password the keyring refuses: "Save failed: …"; the settings stay stored and the field keeps it', async () => {
    const { user } = await openPage();
    const longName = 'u'.repeat(514);
    await fillSmtp(user, { 'Username (usually your email)': longName, 'SMTP host': 'smtp.refused.test' });
    await user.type(field('Password (saved ✓)'), 'pw');
    calls.length = 0;
    await user.click(testButton());
    await waitFor(() =>
      expect(status()).toHaveTextContent("Save failed: Attribute 'user' is longer than platform limit of 513 chars"),
    );
    expect(status()).toHaveStyle({ color: 'var(--red)' });
    expect(sent('send_invoice_email')).toEqual([]);
    expect(await storedConfig()).toMatchObject({ host: 'smtp.refused.test', username: longName });
    expect(field('Password').value).toBe('pw');
  });
});

describe('the keyboard', () => {
  const db = useTestHost();
  const savedMark = () => screen.queryByText('Saved ✓');
  const profileRows = () =>
    db
      .host()
      .select<Record<string, unknown>>(
        'SELECT business_name, invoice_prefix, pay_ach_bank, invoice_footer FROM company_profile',
      );

  it('Enter in a field of a profile card saves the profile as "Save" would; in the e-mail card it saves only those settings', async () => {
    const { user } = await openPage();
    await user.click(field('Business / your name *'));
    await user.keyboard('{Enter}');
    expect(savedMark()).toBeNull();
    expect(await profileRows()).toEqual([]);

    await user.type(field('Business / your name *'), 'Harbor Light{Enter}');
    await screen.findByText('Saved ✓');
    expect(await profileRows()).toEqual([
      { business_name: 'Harbor Light', invoice_prefix: 'INV-', pay_ach_bank: '', invoice_footer: '' },
    ]);

    await user.type(field('Footer note (shown at the bottom of every invoice)'), 'Net-30{Enter}Thanks!');
    expect(field('Footer note (shown at the bottom of every invoice)').value).toBe('Net-30\nThanks!');
    expect(savedMark()).toBeNull();
    for (const [label, text] of [
      ['Invoice number prefix', 'HL-'],
      ['Bank name', 'First Harbor'],
    ]) {
      await user.type(field(label), `${text}{Enter}`);
      await screen.findByText('Saved ✓');
    }
    expect(await profileRows()).toEqual([
      {
        business_name: 'Harbor Light',
        invoice_prefix: 'INV-HL-',
        pay_ach_bank: 'First Harbor',
        invoice_footer: 'Net-30\nThanks!',
      },
    ]);

    await user.type(field('City'), 'Portland');
    await user.type(field('SMTP host'), 'smtp.example.test{Enter}');
    expect(await within(card('Email sending (SMTP)')).findByRole('status')).toHaveTextContent('Email settings saved ✓');
    expect(savedMark()).toBeNull();
    expect(await db.host().select('SELECT city FROM company_profile')).toEqual([{ city: '' }]);
    const [config] = await db.host().select<{ value: string }>(`SELECT value FROM settings WHERE key = 'smtp_config'`);
    expect(JSON.parse(config.value)).toMatchObject({ host: 'smtp.example.test', port: 587 });
  });
});
