// Taxes: this year's estimate on the collected income less the expenses typed here, and the
// tally of money moved into tax savings.
import { useState } from 'react';
import { numberOf, Page, readableNumber, Stat, StatGrid, usePageData } from '../components';
import {
  addTaxSavings,
  deleteTaxSavings,
  formatMoney,
  listTaxSavings,
  loadProfile,
  todayISO,
  yearTotals,
} from '../data';
import { afterAdding, canAddEntry, newTallyForm, tallyEntryFrom, type TallyForm } from './tallyForm';
import { EstimateCard, TallyCard, TaxProfilePrompt } from './TaxesCards';
import { balanceTile, estimateFor, setAsideSum } from './taxFigures';

export function TaxesPage() {
  // The year and today's date of the local clock when the page opens.
  const [year] = useState(() => new Date().getFullYear());
  const { data, write, busy } = usePageData({
    profile: () => loadProfile(),
    totals: () => yearTotals(year),
    entries: () => listTaxSavings(),
  });
  // Never stored: typed afresh on every opening.
  const [expenses, setExpenses] = useState('');
  const [tally, setTally] = useState<TallyForm>(() => newTallyForm(todayISO()));

  const collected = data?.totals.paid ?? 0;
  const entries = data?.entries ?? [];
  const profile = data?.profile ?? null;
  // Expenses that are not a number give no estimate at all, and the page says why, rather than
  // estimating as if none were typed.
  const expensesRead = readableNumber(expenses);
  const estimate = expensesRead ? estimateFor(profile, Math.max(0, collected - numberOf(expenses))) : null;
  const unreadableExpenses = !expensesRead && estimateFor(profile, collected) !== null;
  const totalTax = estimate?.totalTax ?? 0;
  const setAside = setAsideSum(entries);

  const add = (form: TallyForm) =>
    void write(() => addTaxSavings(tallyEntryFrom(form)), { done: () => setTally(afterAdding) });
  const remove = (id: number) => void write(() => deleteTaxSavings(id));

  return (
    <Page title="Taxes" subtitle="Estimate what to set aside, and keep a tally of what you’ve actually saved.">
      {!estimate && !unreadableExpenses && <TaxProfilePrompt />}
      <EstimateCard
        year={year}
        collected={collected}
        expenses={expenses}
        onExpenses={setExpenses}
        estimate={estimate}
        unreadableExpenses={unreadableExpenses}
      />
      <StatGrid>
        <Stat label="Set aside so far" value={formatMoney(setAside)} tone="green" />
        {unreadableExpenses ? (
          <>
            <Stat label="Estimated total tax" value="—" />
            <Stat label="Still to save" value="—" />
          </>
        ) : (
          <>
            <Stat label="Estimated total tax" value={formatMoney(totalTax)} />
            <Stat {...balanceTile(totalTax, setAside)} />
          </>
        )}
      </StatGrid>
      <TallyCard
        form={tally}
        onChange={(patch) => setTally((f) => ({ ...f, ...patch }))}
        canAdd={canAddEntry(tally) && !busy}
        onAdd={() => add(tally)}
        entries={entries}
        onDelete={remove}
      />
    </Page>
  );
}
