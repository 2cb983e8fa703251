// The tax-savings tally's entry form: its fields as typed.
import { numberOf } from '../components';
import type { TaxSavingsInput } from '../data';

export interface TallyForm {
  entry_date: string;
  amount: string;
  note: string;
}

/** A new entry: dated today, no amount, no note. */
export function newTallyForm(today: string): TallyForm {
  return { entry_date: today, amount: '', note: '' };
}

/** Only an amount that reads as a number above 0 can be added. */
export function canAddEntry(form: TallyForm): boolean {
  return numberOf(form.amount) > 0;
}

/** What the store adds: the date as it stands (even emptied), the amount as a number, the note as typed. */
export function tallyEntryFrom(form: TallyForm): TaxSavingsInput {
  return { entry_date: form.entry_date, amount: numberOf(form.amount), note: form.note };
}

/** After adding, the amount and note are emptied; the date stays for the next entry. */
export function afterAdding(form: TallyForm): TallyForm {
  return { ...form, amount: '', note: '' };
}
