import { describe, expect, it } from 'vitest';
import { afterAdding, canAddEntry, newTallyForm, tallyEntryFrom } from './tallyForm';

describe('the tally form', () => {
  it('starts today with no amount and no note', () => {
    expect(newTallyForm('2026-03-05')).toEqual({ entry_date: '2026-03-05', amount: '', note: '' });
  });

  it.each([
    ['', false],
    ['0', false],
    ['0.00', false],
    ['-5', false],
    ['abc', false],
    ['   ', false],
    ['1e999', false],
    ['0.01', true],
    ['500', true],
  ])('"+ Add" for the amount "%s": %s', (amount, can) => {
    expect(canAddEntry({ entry_date: '2026-03-05', amount, note: '' })).toBe(can);
  });

  it('stores the amount as a number, the date even emptied, the note as typed; then empties amount and note only', () => {
    const form = { entry_date: '', amount: '1250.5', note: ' 25% of INV-0012 ' };
    expect(tallyEntryFrom(form)).toEqual({ entry_date: '', amount: 1250.5, note: ' 25% of INV-0012 ' });
    expect(afterAdding({ ...form, entry_date: '2026-04-15' })).toEqual({
      entry_date: '2026-04-15',
      amount: '',
      note: '',
    });
  });
});
