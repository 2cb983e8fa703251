// The business profile form of My Company: the whole stored record, edited in place and saved whole.
import { plainNumber } from '../billing/format';
import { numberOf, readableNumber, type Option } from '../components';
import type { CompanyProfile } from '../data';
import { stateCodes, stateTaxTable, taxTableYear } from '../taxes';

/** The profile's two numbers, held as typed. */
export type ProfileNumber = 'payment_terms_days' | 'next_invoice_number';
export const PROFILE_NUMBERS: readonly ProfileNumber[] = ['payment_terms_days', 'next_invoice_number'];

/** The stored record, its two numbers as typed. */
export type ProfileForm = Omit<CompanyProfile, ProfileNumber> & Record<ProfileNumber, string>;

export const DEFAULT_BRAND_COLOR = '#f5a623';

/** A new profile: the database's own column defaults. */
export const defaultCompanyProfile: Readonly<CompanyProfile> = Object.freeze({
  business_name: '',
  contact_name: '',
  email: '',
  phone: '',
  address1: '',
  address2: '',
  city: '',
  state: '',
  zip: '',
  logo_data: '',
  payment_terms_days: 30,
  invoice_prefix: 'INV-',
  next_invoice_number: 1,
  home_state: '',
  filing_status: 'single',
  tax_year: taxTableYear,
  pay_check_to: '',
  pay_check_address: '',
  pay_ach_bank: '',
  pay_ach_name: '',
  pay_ach_routing: '',
  pay_ach_account: '',
  pay_other_notes: '',
  brand_color: DEFAULT_BRAND_COLOR,
  header_style: 'band',
  header_color: 'auto',
  invoice_footer: '',
});

/** The form of a profile: the record as read, its numbers as their text. */
export function profileFormFrom(profile: CompanyProfile): ProfileForm {
  return {
    ...profile,
    payment_terms_days: plainNumber(profile.payment_terms_days),
    next_invoice_number: plainNumber(profile.next_invoice_number),
  };
}

/** What is saved: the form whole, an emptied number as 0. */
export function profileFrom(form: ProfileForm): CompanyProfile {
  return {
    ...form,
    payment_terms_days: numberOf(form.payment_terms_days),
    next_invoice_number: numberOf(form.next_invoice_number),
  };
}

/** The profile needs a business name that is more than spaces (it is stored as typed), and numbers that are numbers or empty. */
export function canSaveProfile(form: ProfileForm): boolean {
  return form.business_name.trim() !== '' && PROFILE_NUMBERS.every((field) => readableNumber(form[field]));
}

/** The colour the picker shows: the brand colour, or the default while the text is empty. */
export function pickerColor(brandColor: string): string {
  return brandColor === '' ? DEFAULT_BRAND_COLOR : brandColor;
}

/** The footer's hint names the footer an invoice gets when the note is left blank, with the terms as typed (empty: 0). */
export function footerHint(paymentTerms: string): string {
  const days = readableNumber(paymentTerms) ? plainNumber(numberOf(paymentTerms)) : paymentTerms;
  return `Leave blank to use the default “Please remit payment within ${days} days. Thank you!”`;
}

export const STATE_OPTIONS: readonly Option[] = [
  { value: '', label: '—' },
  ...stateCodes.map((code) => ({ value: code, label: code })),
];

export const HOME_STATE_OPTIONS: readonly Option[] = [
  { value: '', label: '—' },
  ...stateCodes.map((code) => ({ value: code, label: `${code} — ${stateTaxTable[code].name}` })),
];

export const FILING_STATUS_OPTIONS: readonly Option[] = [
  { value: 'single', label: 'Single' },
  { value: 'married_joint', label: 'Married filing jointly' },
  { value: 'head_of_household', label: 'Head of household' },
];

export const HEADER_STYLE_OPTIONS: readonly Option[] = [
  { value: 'band', label: 'Branded header band (logo in a color bar)' },
  { value: 'minimal', label: 'Minimal (thin accent stripe)' },
];

export const HEADER_COLOR_OPTIONS: readonly Option[] = [
  { value: 'auto', label: "Match my logo's background" },
  { value: 'brand', label: 'Use my brand color' },
];
