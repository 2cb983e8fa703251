import { screen, waitFor, within } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { defaultRateRules } from '../billing';
import { saveRateRules, saveRole } from '../data';
import { holdWrites, renderPage, typeUnreadableNumber, tableRows, useTestHost } from '../test/pages';
import { roleInput } from '../test/records';
import { RolesPage } from './RolesPage';

const DEFAULT_SUBTITLE =
  'The positions you work and what you charge. Day rate covers a 10-hour day; half day covers 5 hours.';

const subtitle = () => document.querySelector('.page-sub')?.textContent;
const rule = (label: string) => screen.getByLabelText(label);

async function openPage() {
  const page = renderPage(<RolesPage />);
  await screen.findByRole('heading', { name: 'Billing rules' });
  return page;
}

describe('roles and their figures', () => {
  const db = useTestHost();
  const storedRoles = () =>
    db.host().select<Record<string, unknown>>('SELECT name, day_rate, half_day_rate, archived FROM roles ORDER BY id');

  it('starts empty with the default rules', async () => {
    await openPage();
    expect(
      screen.getByText('No roles yet. Add positions like A1, A2, L1, V1, TD, Stagehand — each with its own rate.'),
    ).toHaveClass('empty');
    expect(subtitle()).toBe(DEFAULT_SUBTITLE);
    expect(
      [
        'Day rate covers (hours)',
        'Half day up to (hours)',
        'Overtime starts after (hours)',
        'Doubletime starts after (hours)',
        'Overtime multiplier',
        'Doubletime multiplier',
        'Minimum turnaround (hours)',
      ].map((label) => {
        const input = rule(label);
        return [label, (input as HTMLInputElement).value, input.getAttribute('inputmode')];
      }),
    ).toEqual([
      ['Day rate covers (hours)', '10', 'decimal'],
      ['Half day up to (hours)', '5', 'decimal'],
      ['Overtime starts after (hours)', '10', 'decimal'],
      ['Doubletime starts after (hours)', '14', 'decimal'],
      ['Overtime multiplier', '1.5', 'decimal'],
      ['Doubletime multiplier', '2', 'decimal'],
      ['Minimum turnaround (hours)', '8', 'decimal'],
    ]);
    expect(
      screen.getByText('Less rest than this between shifts → the whole next day bills at the overtime multiplier.'),
    ).toHaveClass('suffix');
  });

  it('adds a role: the $850 role without a half-day rate shows $425.00, $85.00 and $127.50 / $170.00', async () => {
    const { user } = await openPage();
    await user.click(screen.getByRole('button', { name: '+ Add role' }));
    const dialog = screen.getByRole('dialog', { name: 'Add role' });
    const name = within(dialog).getByLabelText('Role name * (e.g. A1, L2, Video Director)');
    expect(name).toHaveFocus();
    expect(within(dialog).getByLabelText('Description')).toHaveAttribute('placeholder', 'FOH audio engineer');
    const dayRate = within(dialog).getByLabelText('Day rate (10 hours) *');
    const halfDay = within(dialog).getByLabelText('Half-day rate (5 hours)');
    expect([dayRate, halfDay].map((i) => i.getAttribute('inputmode'))).toEqual(['decimal', 'decimal']);
    expect(halfDay).not.toHaveAttribute('placeholder');
    expect(within(dialog).queryByText(/Hourly equivalent/)).toBeNull();
    const save = within(dialog).getByRole('button', { name: 'Save' });

    await user.type(dayRate, '850');
    expect(halfDay).toHaveAttribute('placeholder', 'default $425.00');
    expect(within(dialog).getByText('Hourly equivalent $85.00 · OT $127.50/hr · DT $170.00/hr')).toHaveClass('faint');
    expect(save).toBeDisabled();
    await user.type(name, '   ');
    expect(save).toBeDisabled();
    await user.type(name, 'A1 ');
    expect(save).toBeEnabled();
    await user.type(within(dialog).getByLabelText('Description'), 'FOH audio');
    await user.click(save);

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getAllByRole('columnheader').map((h) => [h.textContent, h.className])).toEqual([
      ['Role', ''],
      ['Description', 'muted'],
      ['Day rate (10 hr)', 'num'],
      ['Half day (5 hr)', 'num'],
      ['Hourly equiv.', 'num muted'],
      ['OT / DT per hr', 'num muted'],
    ]);
    expect(tableRows()).toEqual([['   A1 ', 'FOH audio', '$850.00', '$425.00', '$85.00', '$127.50 / $170.00']]);
    expect(await storedRoles()).toEqual([{ name: '   A1 ', day_rate: 850, half_day_rate: null, archived: 0 }]);
  });

  it('a day rate of 0 or none cannot be saved', async () => {
    const { user } = await openPage();
    await user.click(screen.getByRole('button', { name: '+ Add role' }));
    const dialog = screen.getByRole('dialog', { name: 'Add role' });
    await user.type(within(dialog).getByLabelText('Role name * (e.g. A1, L2, Video Director)'), 'L1');
    const save = within(dialog).getByRole('button', { name: 'Save' });
    expect(save).toBeDisabled();
    await user.type(within(dialog).getByLabelText('Day rate (10 hours) *'), '0');
    expect(save).toBeDisabled();
    expect(within(dialog).getByLabelText('Half-day rate (5 hours)')).not.toHaveAttribute('placeholder');
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(await storedRoles()).toHaveLength(1);
  });

  it.each([
    ['0', 0, '$0.00'],
    ['', null, '$425.00'],
    ['500', 500, '$500.00'],
  ])('a half-day rate of %j is stored as %s and shows %s', async (text, storedValue, shown) => {
    const { user } = await openPage();
    await user.click(await screen.findByRole('row', { name: /A1/ }));
    const dialog = screen.getByRole('dialog', { name: 'Edit role' });
    expect(within(dialog).getByLabelText('Day rate (10 hours) *')).toHaveValue('850');
    const halfDay = within(dialog).getByLabelText('Half-day rate (5 hours)');
    await user.clear(halfDay);
    if (text) await user.type(halfDay, text);
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect((await storedRoles())[0].half_day_rate).toBe(storedValue);
    expect(tableRows()[0][3]).toBe(shown);
  });

  it('archives at once, without a question', async () => {
    await saveRole(roleInput('Stagehand', 400));
    const { user } = await openPage();
    await user.click(await screen.findByRole('row', { name: /A1/ }));
    const archive = within(screen.getByRole('dialog', { name: 'Edit role' })).getByRole('button', { name: 'Archive' });
    expect(archive).toHaveClass('btn', 'danger');
    await user.click(archive);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(tableRows().map((r) => r[0])).toEqual(['Stagehand']);
    expect((await storedRoles()).map((r) => r.archived)).toEqual([1, 0]);
    expect((await db.host().log()).confirms).toEqual([]);
  });
});

describe('numbers that are not numbers', () => {
  const db = useTestHost();
  beforeAll(async () => {
    await saveRole(roleInput('A1', 850));
    await saveRateRules({ ...defaultRateRules, dayHours: 12 });
  });
  const stored = async () => ({
    roles: await db.host().select('SELECT * FROM roles'),
    rules: await db.host().select('SELECT * FROM settings'),
  });
  type User = Awaited<ReturnType<typeof openPage>>['user'];
  const editRole = async (user: User) => {
    await user.click(await screen.findByRole('row', { name: /A1/ }));
    return screen.getByRole('dialog', { name: 'Edit role' });
  };
  const rulesCard = async () => screen.getByRole('region', { name: 'Billing rules' });
  const FIELDS: [string, (user: User) => Promise<HTMLElement>, string][] = [
    ['Day rate (10 hours) *', editRole, 'Save'],
    ['Half-day rate (5 hours)', editRole, 'Save'],
    ['Day rate covers (hours)', rulesCard, 'Save rules'],
    ['Overtime multiplier', rulesCard, 'Save rules'],
  ];

  it.each(FIELDS.flatMap((f) => ['1,200', '12..5'].map((text) => [f[0], text, f] as const)))(
    '%s typed %j keeps the text with the hint; the figures keep the stored rates and nothing is saved',
    async (label, text, [, open, save]) => {
      const before = await stored();
      const { user } = await openPage();
      await screen.findByRole('row', { name: /A1/ });
      const figures = [tableRows(), subtitle()];
      const where = await open(user);
      await typeUnreadableNumber(user, where, label, text, save);
      expect([tableRows(), subtitle()]).toEqual(figures);
      expect(document.body.textContent).not.toMatch(/NaN|∞/);
      if (label === 'Day rate (10 hours) *') expect(within(where).queryByText(/Hourly equivalent/)).toBeNull();
      expect(await stored()).toEqual(before);
    },
  );
});

describe('the billing rules', () => {
  const db = useTestHost();
  const storedRules = async () => {
    const rows = await db.host().select<{ value: string }>("SELECT value FROM settings WHERE key = 'rate_rules'");
    return rows.length ? JSON.parse(rows[0].value) : null;
  };

  it('follow unsaved edits at once: hourly, overtime and double time and the subtitle, not the headers', async () => {
    await saveRole(roleInput('A1', 850));
    const { user } = await openPage();
    await screen.findByRole('table');
    await user.clear(rule('Day rate covers (hours)'));
    await user.type(rule('Day rate covers (hours)'), '8');
    expect(tableRows()).toEqual([['A1', 'A1 duties', '$850.00', '$425.00', '$106.25', '$159.38 / $212.50']]);
    expect(subtitle()).toBe(
      'The positions you work and what you charge. Day rate covers a 8-hour day; half day covers 5 hours.',
    );
    expect(
      screen
        .getAllByRole('columnheader')
        .map((h) => h.textContent)
        .slice(2, 4),
    ).toEqual(['Day rate (10 hr)', 'Half day (5 hr)']);

    await user.click(screen.getByRole('row', { name: /A1/ }));
    expect(screen.getByText('Hourly equivalent $106.25 · OT $159.38/hr · DT $212.50/hr')).toBeInTheDocument();
    await user.keyboard('{Escape}');
    expect(await storedRules()).toBeNull();
  });

  it('a day rate covering 0 hours prices as the billing engine does, and "Save rules" refuses it', async () => {
    const { user } = await openPage();
    await screen.findByRole('table');
    await user.clear(rule('Day rate covers (hours)'));
    expect(rule('Day rate covers (hours)')).toHaveValue('');
    expect(tableRows()).toEqual([['A1', 'A1 duties', '$850.00', '$425.00', '$85.00', '$127.50 / $170.00']]);
    expect(document.body.textContent).not.toMatch(/∞|NaN/);

    await user.click(screen.getByRole('button', { name: 'Save rules' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Day rate covers (hours) must be more than 0.');
    expect(screen.queryByText('Saved ✓')).toBeNull();
    expect(await storedRules()).toBeNull();
    await user.type(rule('Day rate covers (hours)'), '9');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a cleared rule is saved as 0; the saved mark clears with the next edit', async () => {
    const { user } = await openPage();
    await user.clear(rule('Minimum turnaround (hours)'));
    expect(rule('Minimum turnaround (hours)')).toHaveValue('');
    await user.click(screen.getByRole('button', { name: 'Save rules' }));
    const mark = await screen.findByText('Saved ✓');
    expect(mark).toHaveStyle({ color: 'var(--green)' });
    expect(await storedRules()).toEqual({ ...defaultRateRules, turnaroundHours: 0 });
    await user.type(rule('Overtime multiplier'), '5');
    expect(rule('Overtime multiplier')).toHaveValue('1.55');
    expect(screen.queryByText('Saved ✓')).toBeNull();
  });

  it('"Reset to defaults" then leaving the page keeps the stored rules', async () => {
    await saveRateRules({ ...defaultRateRules, otMultiplier: 1.75, dayHours: 12 });
    const first = await openPage();
    await waitFor(() => expect(rule('Overtime multiplier')).toHaveValue('1.75'));
    await first.user.click(screen.getByRole('button', { name: 'Reset to defaults' }));
    expect(rule('Overtime multiplier')).toHaveValue('1.5');
    expect(subtitle()).toBe(DEFAULT_SUBTITLE);
    first.unmount();

    await openPage();
    await waitFor(() => expect(rule('Overtime multiplier')).toHaveValue('1.75'));
    expect(rule('Day rate covers (hours)')).toHaveValue('12');
    expect(await storedRules()).toEqual({ ...defaultRateRules, otMultiplier: 1.75, dayHours: 12 });
  });

  it('saving a role discards unsaved rule edits', async () => {
    const { user } = await openPage();
    await waitFor(() => expect(rule('Day rate covers (hours)')).toHaveValue('12'));
    await user.clear(rule('Day rate covers (hours)'));
    await user.type(rule('Day rate covers (hours)'), '8');
    await user.click(screen.getByRole('row', { name: /A1/ }));
    await user.click(within(screen.getByRole('dialog', { name: 'Edit role' })).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(rule('Day rate covers (hours)')).toHaveValue('12');
    expect(subtitle()).toContain('a 12-hour day');
  });
});

describe('the keyboard', () => {
  const db = useTestHost();
  const storedRoles = () => db.host().select<Record<string, unknown>>('SELECT name, description, day_rate FROM roles');

  it('a role typed and Enter saves it once; Enter without a day rate stores nothing', async () => {
    const { user } = await openPage();
    await user.click(screen.getByRole('button', { name: '+ Add role' }));
    const dialog = screen.getByRole('dialog', { name: 'Add role' });
    await user.type(within(dialog).getByLabelText('Role name * (e.g. A1, L2, Video Director)'), 'A1{Enter}');
    expect(screen.getByRole('dialog', { name: 'Add role' })).toBe(dialog);
    expect(await storedRoles()).toEqual([]);
    await user.type(within(dialog).getByLabelText('Day rate (10 hours) *'), '850{Enter}{Enter}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await storedRoles()).toEqual([{ name: 'A1', description: '', day_rate: 850 }]);

    await user.click(screen.getByRole('row', { name: /A1/ }));
    await user.type(screen.getByLabelText('Description'), 'FOH audio{Enter}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(await storedRoles()).toEqual([{ name: 'A1', description: 'FOH audio', day_rate: 850 }]);
  });

  it('Enter in a rule does what "Save rules" does: a day rate covering 0 hours is refused, else saved once', async () => {
    const storedRules = () => db.host().select("SELECT value FROM settings WHERE key = 'rate_rules'");
    const { user } = await openPage();
    await user.clear(rule('Day rate covers (hours)'));
    await user.type(rule('Overtime multiplier'), '{Enter}');
    expect(screen.getByRole('alert')).toHaveTextContent('Day rate covers (hours) must be more than 0.');
    expect(screen.queryByText('Saved ✓')).toBeNull();
    expect(await storedRules()).toEqual([]);

    const writes = holdWrites('setSetting');
    await user.type(rule('Day rate covers (hours)'), '9{Enter}');
    const saveRules = screen.getByRole('button', { name: 'Save rules' });
    expect(saveRules).toBeDisabled();
    // While the write is under way the button is disabled, and so is Enter.
    await user.type(rule('Overtime multiplier'), '{Enter}');
    writes.release();
    await screen.findByText('Saved ✓');
    expect(writes.calls.map(([key, value]) => [key, JSON.parse(value as string)])).toEqual([
      ['rate_rules', { ...defaultRateRules, dayHours: 9 }],
    ]);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
