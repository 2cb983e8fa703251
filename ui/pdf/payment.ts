// The "How to pay" lines, printed on the invoice and repeated in the e-mail body.
import type { CompanyProfile } from '../data/types';
// A payment field that is still encrypted (browser mode, no key) is never printed.
import { isEncryptedValue } from '../data/payCrypto';

export { isEncryptedValue };

type PaymentFields = Pick<
  CompanyProfile,
  | 'pay_check_to'
  | 'pay_check_address'
  | 'pay_ach_bank'
  | 'pay_ach_name'
  | 'pay_ach_routing'
  | 'pay_ach_account'
  | 'pay_other_notes'
>;

/** Headings end with ":"; detail lines start with two spaces; an empty line separates sections. */
export function paymentLines(profile: PaymentFields): string[] {
  const plain = (v: string | null | undefined) => (isEncryptedValue(v) ? '' : (v ?? ''));
  const checkTo = profile.pay_check_to ?? '';
  const checkAddress = profile.pay_check_address ?? '';
  const bank = plain(profile.pay_ach_bank);
  const name = plain(profile.pay_ach_name);
  const routing = plain(profile.pay_ach_routing);
  const account = plain(profile.pay_ach_account);
  const other = plain(profile.pay_other_notes);

  const lines: string[] = [];
  const section = (heading: string) => {
    if (lines.length > 0) lines.push('');
    lines.push(heading);
  };
  if (checkTo || checkAddress) {
    section('Check:');
    if (checkTo) lines.push('  Payable to: ' + checkTo);
    if (checkAddress) lines.push('  Mail to: ' + checkAddress);
  }
  if (bank || name || routing || account) {
    section('Bank transfer / ACH:');
    if (name) lines.push('  Account name: ' + name);
    if (bank) lines.push('  Bank: ' + bank);
    if (routing) lines.push('  Routing #: ' + routing);
    if (account) lines.push('  Account #: ' + account);
  }
  // Notes made only of blank lines say nothing, so they get no heading either.
  const notes = other
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
  if (notes.length > 0) {
    section('Other:');
    for (const line of notes) lines.push('  ' + line);
  }
  return lines;
}
