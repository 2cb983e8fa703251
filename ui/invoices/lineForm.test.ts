import { describe, expect, it } from 'vitest';
import { invoiceWith, lineWith } from '../test/records';
import {
  canSaveLines,
  editorTotal,
  headerInputFrom,
  lineFormsFrom,
  lineInputsFrom,
  newLine,
  type LineForm,
} from './lineForm';

const row = (over: Partial<LineForm>): LineForm => ({ ...newLine('labor'), description: 'Mon, Mar 2', ...over });

describe('the editor rows', () => {
  it('start from the stored lines: hours and amount as plain numbers, no hours as an empty text', () => {
    const forms = lineFormsFrom([
      lineWith({
        section: 'labor',
        description: 'Mon, Mar 2',
        role_name: 'A1',
        time_range: '8:00 AM – 8:00 PM',
        hours: 11,
        detail: 'Day rate $850.00',
        amount: 977.5,
      }),
      lineWith({ section: 'per_diem', description: 'Per Diem — 3 days @ $55.00', hours: null, amount: 165 }),
      lineWith({ section: 'expense', description: 'Hotel', hours: 0.25, amount: 0.1 }),
    ]);
    expect(forms).toEqual([
      {
        section: 'labor',
        description: 'Mon, Mar 2',
        role_name: 'A1',
        time_range: '8:00 AM – 8:00 PM',
        hours: '11',
        detail: 'Day rate $850.00',
        amount: '977.5',
      },
      {
        section: 'per_diem',
        description: 'Per Diem — 3 days @ $55.00',
        role_name: '',
        time_range: '',
        hours: '',
        detail: '',
        amount: '165',
      },
      {
        section: 'expense',
        description: 'Hotel',
        role_name: '',
        time_range: '',
        hours: '0.25',
        detail: '',
        amount: '0.1',
      },
    ]);
  });

  it('a new row is of its section with every text empty and an amount of 0', () => {
    expect(newLine('expense')).toEqual({
      section: 'expense',
      description: '',
      role_name: '',
      time_range: '',
      hours: '',
      detail: '',
      amount: '0',
    });
  });

  it('"New grand total" counts every row, blank descriptions too; empty amounts are 0', () => {
    const rows = [
      row({ amount: '100' }),
      row({ description: '  ', amount: '50' }),
      row({ amount: '' }),
      row({ amount: ' 12.345 ' }),
    ];
    expect(editorTotal(rows)).toBe(162.35);
    expect(lineInputsFrom(rows).reduce((sum, l) => sum + l.amount, 0)).toBe(112.35);
  });

  it.each(['1,200', '12..5', 'abc'])('"New grand total" is none while an amount reads %j, on any row', (amount) => {
    expect(editorTotal([row({ amount: '100' }), row({ description: '', amount })])).toBeNull();
  });

  it.each([
    ['no rows', [], false],
    ['only blank descriptions', [row({ description: '' }), row({ description: ' \t ' })], false],
    ['one description', [row({ description: '' }), row({ description: ' x ' })], true],
    ['an amount of "1,200"', [row({ amount: '1,200' })], false],
    ['hours of "12..5"', [row({ hours: '12..5' })], false],
    ['a dropped row whose amount is no number', [row({}), row({ description: '', amount: 'abc' })], false],
    ['empty amount and hours', [row({ amount: '', hours: '' })], true],
  ])('with %s "Save changes" is enabled: %s', (_case, rows, enabled) => {
    expect(canSaveLines(rows)).toBe(enabled);
  });
});

describe('saving', () => {
  it('rewrites each kept row as one flat item: rate as typed, amount in cents, texts untrimmed', () => {
    const inputs = lineInputsFrom([
      row({
        description: ' Mon, Mar 2 ',
        role_name: 'A1 ',
        time_range: '8:00 AM – 8:00 PM',
        hours: '11',
        detail: 'Day rate',
        amount: '12.345',
      }),
      row({ description: '', amount: '50' }),
      row({ section: 'per_diem', description: 'Per Diem', hours: '', amount: '' }),
      row({ section: 'expense', description: 'Hotel', hours: ' ', amount: '1.005' }),
      row({ description: 'Odd', hours: '', amount: '-20' }),
    ]);
    expect(inputs).toEqual([
      {
        description: ' Mon, Mar 2 ',
        quantity: 1,
        unit: 'flat',
        rate: 12.345,
        amount: 12.35,
        section: 'labor',
        detail: 'Day rate',
        role_name: 'A1 ',
        time_range: '8:00 AM – 8:00 PM',
        hours: 11,
      },
      {
        description: 'Per Diem',
        quantity: 1,
        unit: 'flat',
        rate: 0,
        amount: 0,
        section: 'per_diem',
        detail: '',
        role_name: '',
        time_range: '',
        hours: null,
      },
      {
        description: 'Hotel',
        quantity: 1,
        unit: 'flat',
        rate: 1.005,
        amount: 1,
        section: 'expense',
        detail: '',
        role_name: '',
        time_range: '',
        hours: null,
      },
      {
        description: 'Odd',
        quantity: 1,
        unit: 'flat',
        rate: -20,
        amount: -20,
        section: 'labor',
        detail: '',
        role_name: '',
        time_range: '',
        hours: null,
      },
    ]);
  });

  it("keeps the invoice's client and show and takes the five header fields as typed", () => {
    const invoice = invoiceWith({ client_id: 4, show_id: 9 });
    expect(
      headerInputFrom(
        { invoice_number: ' INV-9 ', issue_date: '', due_date: '2026-05-01', notes: 'Re', po_number: '' },
        invoice,
      ),
    ).toEqual({
      invoice_number: ' INV-9 ',
      issue_date: '',
      due_date: '2026-05-01',
      notes: 'Re',
      po_number: '',
      client_id: 4,
      show_id: 9,
    });
  });
});
