import { describe, expect, it } from 'vitest';
import { clientWith, invoiceWith, profileWith } from '../test/records';
import type { Invoice } from '../data';
import {
  canSend,
  emailBody,
  emailFormFor,
  emailHint,
  emailMessage,
  emailStatusColour,
  emailSubject,
  SET_UP_EMAIL,
  smtpReady,
} from './emailForm';

const invoice = invoiceWith({
  invoice_number: 'INV-0042',
  total: 1234.5,
  due_date: '2026-04-01',
  notes: '',
  po_number: '',
  pay_link: '',
});

describe('the subject', () => {
  it.each([
    [{}, 'Invoice INV-0042'],
    [{ notes: 'Spring Tour — Arena' }, 'Invoice INV-0042 — Spring Tour — Arena'],
    [{ po_number: 'PO-7' }, 'Invoice INV-0042 (PO #PO-7)'],
    [{ notes: 'Gala', po_number: 'PO-7' }, 'Invoice INV-0042 — Gala (PO #PO-7)'],
  ])('%j → %s', (over, subject) => {
    expect(emailSubject({ ...invoice, ...over })).toBe(subject);
  });
});

describe('the body', () => {
  it('is six lines without pay link, payment details or phone, with no line feed after the last', () => {
    const body = emailBody(
      invoice,
      clientWith({ contact_name: 'Jo', company: 'Northgate' }),
      profileWith({ business_name: 'Harbor Light & Sound', phone: '' }),
    );
    expect(body.split('\n')).toEqual([
      'Hi Jo,',
      '',
      'Please find attached invoice INV-0042. The total due is $1,234.50, payable by 2026-04-01.',
      '',
      'Thank you!',
      'Harbor Light & Sound',
    ]);
    expect(body.endsWith('\n')).toBe(false);
  });

  it('has the nine parts in order: the pay link, the payment lines unchanged, the phone', () => {
    const profile = profileWith({
      business_name: 'Harbor',
      phone: '555-0100',
      pay_check_to: 'Harbor LLC',
      pay_ach_bank: 'First Bank',
      pay_other_notes: '  Venmo @harbor  \n\n',
    });
    const body = emailBody(
      { ...invoice, notes: 'Gala', pay_link: 'https://pay.example/abc' },
      clientWith({ contact_name: '', company: 'Northgate' }),
      profile,
    );
    expect(body.split('\n')).toEqual([
      'Hi Northgate,',
      '',
      'Please find attached invoice INV-0042 for Gala. The total due is $1,234.50, payable by 2026-04-01.',
      '',
      'Pay online by card (Visa, Mastercard, Amex, Discover):',
      'https://pay.example/abc',
      '',
      'How to pay:',
      'Check:',
      '  Payable to: Harbor LLC',
      '',
      'Bank transfer / ACH:',
      '  Bank: First Bank',
      '',
      'Other:',
      '  Venmo @harbor',
      '',
      'Thank you!',
      'Harbor',
      '555-0100',
    ]);
  });

  it('without client and profile greets nobody and ends with "Thank you!" and an empty line', () => {
    expect(emailBody(invoice, null, null)).toBe(
      'Hi ,\n\nPlease find attached invoice INV-0042. The total due is $1,234.50, payable by 2026-04-01.\n\nThank you!\n',
    );
  });
});

describe('the form', () => {
  it("opens with the client's address, no Cc, the subject and the body", () => {
    const client = clientWith({ email: 'ap@northgate.test' });
    expect(emailFormFor(invoice, client, null)).toEqual({
      to: 'ap@northgate.test',
      cc: '',
      subject: 'Invoice INV-0042',
      body: emailBody(invoice, client, null),
    });
    expect(emailFormFor(invoice, null, null).to).toBe('');
  });

  it.each([
    ['draft', true, 'INV-0042.pdf will be attached automatically and the invoice marked as sent.'],
    ['sent', true, 'INV-0042.pdf will be attached automatically.'],
    ['paid', true, 'INV-0042.pdf will be attached automatically.'],
    // The file's name, as attached: a "/" of the number cannot stand in it.
    ['sent', true, 'RAE-2026-003.pdf will be attached automatically.', 'RAE/2026/003'],
    [
      'draft',
      false,
      'In the browser version the PDF downloads and your mail app opens — attach the PDF before sending.',
    ],
  ] as Array<[Invoice['status'], boolean, string, string?]>)(
    'the hint for a %s invoice (desktop: %s)',
    (status, desktop, hint, invoice_number = invoice.invoice_number) => {
      expect(emailHint({ ...invoice, status, invoice_number }, desktop)).toBe(hint);
    },
  );

  it.each([
    ['Send failed: permanent error (535): bad login', 'var(--red)'],
    [SET_UP_EMAIL, 'var(--red)'],
    ['The PDF was downloaded and your mail app opened — attach the PDF before sending.', 'var(--green)'],
  ])('the status %j is drawn in %s', (status, colour) => {
    expect(emailStatusColour(status)).toBe(colour);
  });

  it('"Send" needs a To that is more than spaces', () => {
    expect([' ', '', 'a@b.test'].map((to) => canSend({ to, cc: '', subject: '', body: '' }))).toEqual([
      false,
      false,
      true,
    ]);
  });

  it.each([
    [null, false],
    [{ host: 'smtp.example', port: 587, username: 'me', from_name: '', from_email: 'me@example' }, true],
    [{ host: '', port: 587, username: 'me', from_name: '', from_email: 'me@example' }, false],
    [{ host: 'smtp.example', port: 587, username: '', from_name: 'Me', from_email: 'me@example' }, false],
    [{ host: 'smtp.example', port: 587, username: 'me', from_name: 'Me', from_email: '' }, false],
  ])('settings %j are enough to send: %s', (config, ready) => {
    expect(smtpReady(config)).toBe(ready);
  });

  it.each([
    ['   ', null],
    [' boss@x.test ', ' boss@x.test '],
  ])('a Cc of %j is sent as %j; the rest as typed, with the attachment', (cc, sent) => {
    const form = { to: ' ap@x.test, b@x.test', cc, subject: 'S ', body: 'B\n' };
    expect(emailMessage(form, { filename: 'INV-0042.pdf', base64: 'JVBERg==' })).toEqual({
      to: ' ap@x.test, b@x.test',
      cc: sent,
      subject: 'S ',
      body: 'B\n',
      attachment_name: 'INV-0042.pdf',
      attachment_b64: 'JVBERg==',
    });
  });
});
