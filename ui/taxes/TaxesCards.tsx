// The Taxes page's cards, drawn from props only.
import { Card, Form, FormGrid, InputField, NumberField, Table, TotalsTable, type Column } from '../components';
import { formatMoney, type TaxSavingsEntry } from '../data';
import type { TaxEstimate } from './estimate';
import { taxTableYear } from './tables';
import { ratePercent } from './taxFigures';
import type { TallyForm } from './tallyForm';

/** Shown while there is no home state to estimate for. */
export function TaxProfilePrompt() {
  return (
    <div className="card" style={{ borderColor: 'var(--accent)' }}>
      <p style={{ margin: 0 }}>
        Set your <strong>home state</strong> and <strong>filing status</strong> in My Company to enable tax estimates.
      </p>
    </div>
  );
}

export interface EstimateCardProps {
  year: number;
  collected: number;
  expenses: string;
  onExpenses: (text: string) => void;
  estimate: TaxEstimate | null;
  /** There would be an estimate, but the expenses typed are not a number. */
  unreadableExpenses: boolean;
}

export const UNREADABLE_EXPENSES =
  'The business expenses typed are not a number, so there is no estimate until they are.';

export function EstimateCard({
  year,
  collected,
  expenses,
  onExpenses,
  estimate,
  unreadableExpenses,
}: EstimateCardProps) {
  return (
    <Card title={`${year} estimate`}>
      <FormGrid columns={2}>
        <InputField
          label={`Collected income ${year} (auto, from paid invoices)`}
          value={formatMoney(collected)}
          onChange={() => {}}
          disabled
        />
        <NumberField
          label={`Business expenses ${year} (deductions — gear, travel, etc.)`}
          placeholder="0"
          value={expenses}
          onChange={onExpenses}
        />
      </FormGrid>
      {estimate && <EstimateTable estimate={estimate} />}
      {unreadableExpenses && (
        <p role="status" style={{ marginTop: 16, marginBottom: 0, color: 'var(--red)' }}>
          {UNREADABLE_EXPENSES}
        </p>
      )}
      <div className="disclaimer">
        Estimates use {taxTableYear} federal tables and simplified single-filer state tables. They ignore other
        household income, itemized deductions, credits, and local taxes. This is a planning tool, not tax advice —
        confirm numbers with a tax professional, and remember the IRS expects quarterly estimated payments.
      </div>
    </Card>
  );
}

function EstimateTable({ estimate }: { estimate: TaxEstimate }) {
  return (
    <div style={{ marginTop: 16 }}>
      <TotalsTable
        rows={[
          ['Net profit (income − expenses)', estimate.netProfit],
          [
            <>
              Self-employment tax <span className="faint">(Social Security + Medicare)</span>
            </>,
            estimate.seTax,
          ],
          [
            <>
              Federal income tax <span className="faint">(after standard deduction, ½ SE tax, and QBI deduction)</span>
            </>,
            estimate.federalIncomeTax,
          ],
          [`${estimate.stateName} state income tax`, estimate.stateTax],
        ]}
        total={['Total estimated tax', estimate.totalTax]}
        totalNote={
          <span className="faint">{` (~${ratePercent(estimate.effectiveRate)}% of net — a good % to set aside from every check)`}</span>
        }
      />
    </div>
  );
}

export interface TallyCardProps {
  form: TallyForm;
  onChange: (patch: Partial<TallyForm>) => void;
  canAdd: boolean;
  onAdd: () => void;
  entries: readonly TaxSavingsEntry[];
  onDelete: (id: number) => void;
}

export function TallyCard({ form, onChange, canAdd, onAdd, entries, onDelete }: TallyCardProps) {
  const columns: Column<TaxSavingsEntry>[] = [
    { title: 'Date', className: 'muted', cell: (e) => e.entry_date },
    { title: 'Amount', className: 'num', cell: (e) => formatMoney(e.amount) },
    { title: 'Note', className: 'muted', cell: (e) => e.note },
    {
      title: '',
      className: 'right',
      cell: (e) => (
        <button type="button" className="btn small danger" title="Delete this entry" onClick={() => onDelete(e.id)}>
          ✕
        </button>
      ),
    },
  ];
  return (
    <Card title="Tax savings tally" intro="Log it here every time you move money into your tax savings account.">
      <Form>
        <FormGrid>
          <InputField
            label="Date"
            type="date"
            value={form.entry_date}
            onChange={(entry_date) => onChange({ entry_date })}
          />
          <NumberField
            label="Amount"
            placeholder="500"
            value={form.amount}
            onChange={(amount) => onChange({ amount })}
          />
          <InputField
            label="Note"
            placeholder="25% of INV-0012"
            value={form.note}
            onChange={(note) => onChange({ note })}
          />
          <div className="field">
            {/* A no-break space keeps the button level with the inputs beside it. */}
            <label>{'\u00A0'}</label>
            <button type="submit" className="btn primary" disabled={!canAdd} onClick={onAdd}>
              + Add
            </button>
          </div>
        </FormGrid>
      </Form>
      {entries.length > 0 && (
        <div style={{ marginTop: 16 }}>
          <Table columns={columns} rows={entries} rowKey={(e) => e.id} empty="" />
        </div>
      )}
    </Card>
  );
}
