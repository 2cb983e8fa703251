// The show detail's cards, drawn from what the page loaded and derived; props only.
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { formatDayLabel, plainNumber, type RateRules, type ShiftBilling } from '../billing';
import {
  Form,
  InputField,
  moneyColumn,
  NumberField,
  readableNumber,
  Table,
  TotalsTable,
  type Column,
} from '../components';
import { formatMoney, type Expense, type Shift } from '../data';
import { categoryLabel } from './expenseForm';
import { whenNearView } from './nearView';
import { receiptBlob } from './receipt';
import { inOutText, isTravelDay, itemLabel, perDiemHint, type ShowFigures } from './showFigures';

const NBSP = '\u00a0';

/** A row of fields whose buttons sit level with the inputs beside them. */
function FieldRow({ children }: { children: ReactNode }) {
  return <div style={{ display: 'flex', gap: 14, alignItems: 'flex-start', flexWrap: 'wrap' }}>{children}</div>;
}

/** Buttons under a label of one no-break space, so they line up with the input beside them. */
function ButtonsField({ children }: { children: ReactNode }) {
  return (
    <div className="field">
      <label aria-hidden="true">{NBSP}</label>
      <div style={{ display: 'flex', gap: 10 }}>{children}</div>
    </div>
  );
}

export interface PoCardProps {
  po: string;
  busy: boolean;
  onChange: (text: string) => void;
  onSave: () => void;
}

export function PoCard({ po, busy, onChange, onSave }: PoCardProps) {
  return (
    <div className="card">
      <Form>
        <FieldRow>
          <div style={{ flex: '0 1 340px' }}>
            <InputField
              label="PO # (flows onto this show's invoice)"
              placeholder="e.g. PO-48213"
              value={po}
              onChange={onChange}
            />
          </div>
          <ButtonsField>
            <button type="submit" className="btn" disabled={busy} onClick={onSave}>
              Save PO #
            </button>
          </ButtonsField>
        </FieldRow>
      </Form>
    </div>
  );
}

export interface DaysCardProps {
  pricedDays: readonly ShiftBilling[];
  shifts: readonly Shift[];
  rules: RateRules;
  onOpen: (shift: Shift) => void;
}

export function DaysCard({ pricedDays, shifts, rules, onOpen }: DaysCardProps) {
  const byId = new Map(shifts.map((s) => [s.id, s]));
  const shiftOf = (day: ShiftBilling) => byId.get(day.shiftId)!;
  const columns: Column<ShiftBilling>[] = [
    {
      title: 'Day',
      cell: (d) => (
        <>
          <strong>{formatDayLabel(d.date)}</strong>
          {d.turnaround && (
            <span className="badge ot" style={{ marginLeft: 8 }}>
              turnaround OT
            </span>
          )}
        </>
      ),
    },
    { title: 'Role', cell: (d) => d.roleName },
    { title: 'In / Out', className: 'muted', cell: (d) => inOutText(shiftOf(d)) },
    { title: 'Hours', className: 'num', cell: (d) => (isTravelDay(shiftOf(d)) ? '—' : plainNumber(d.hoursWorked)) },
    {
      title: 'Billing',
      className: 'muted',
      cell: (d) => (
        <div style={{ fontSize: 12.5 }}>
          {d.items.map((item) => (
            <div key={`${item.kind} ${item.description}`}>
              {itemLabel(item, rules)} — {formatMoney(item.amount)}
            </div>
          ))}
        </div>
      ),
    },
    { title: 'Amount', className: 'num', cell: (d) => <strong>{formatMoney(d.total)}</strong> },
  ];
  return (
    <div className="card">
      <h2>Days worked</h2>
      <Table
        columns={columns}
        rows={pricedDays}
        rowKey={(d) => d.shiftId}
        onRowClick={(d) => onOpen(shiftOf(d))}
        empty="No days yet. Add each day you worked this show."
      />
    </div>
  );
}

export interface PerDiemCardProps {
  /** The per-diem field's text, as typed. */
  perDiem: string;
  figures: ShowFigures;
  expenses: readonly Expense[];
  busy: boolean;
  onPerDiemChange: (text: string) => void;
  onSavePerDiem: () => void;
  onAddExpense: () => void;
  onOpenExpense: (expense: Expense) => void;
}

const thumbStyle = {
  width: 34,
  height: 34,
  objectFit: 'cover',
  borderRadius: 6,
  border: '1px solid var(--border)',
  display: 'block',
} as const;

/**
 * A receipt's thumbnail, through a blob address of its bytes (see receiptBlob): set before the
 * frame when it is in or near view, else when scrolling brings it near. A long show's receipts sit
 * below its days, and each one set costs its bytes copied to the engine's blob store, loaded back
 * and decoded at full size (tens of milliseconds for twenty).
 */
function ReceiptThumb({ dataUrl }: { dataUrl: string }) {
  const image = useRef<HTMLImageElement>(null);
  useLayoutEffect(() => {
    const element = image.current!;
    let address: string | null = null;
    const stop = whenNearView(element, () => {
      const blob = receiptBlob(dataUrl);
      address = blob && URL.createObjectURL(blob);
      element.src = address ?? dataUrl;
    });
    return () => {
      stop();
      if (address) URL.revokeObjectURL(address);
    };
  }, [dataUrl]);
  return <img ref={image} alt="receipt" style={thumbStyle} />;
}

const expenseColumns: Column<Expense>[] = [
  { title: 'Type', cell: (e) => <strong>{categoryLabel(e.category)}</strong> },
  { title: 'Date', className: 'muted', cell: (e) => e.expense_date },
  { title: 'Note', className: 'muted', cell: (e) => e.note },
  {
    title: 'Receipt',
    cell: (e) => (e.receipt_data ? <ReceiptThumb dataUrl={e.receipt_data} /> : <span className="faint">—</span>),
  },
  moneyColumn('Amount', (e) => e.amount),
];

export function PerDiemCard(p: PerDiemCardProps) {
  return (
    <div className="card">
      <h2>Per diem &amp; expenses</h2>
      <Form>
        <FieldRow>
          <div style={{ flex: '0 1 260px' }}>
            <NumberField
              label="Per diem ($ per day)"
              placeholder="0"
              value={p.perDiem}
              onChange={p.onPerDiemChange}
              hint={perDiemHint(p.figures)}
            />
          </div>
          <ButtonsField>
            <button
              type="submit"
              className="btn"
              disabled={p.busy || !readableNumber(p.perDiem)}
              onClick={p.onSavePerDiem}
            >
              Save per diem
            </button>
            <button type="button" className="btn primary" onClick={p.onAddExpense}>
              + Add expense
            </button>
          </ButtonsField>
        </FieldRow>
      </Form>
      {p.expenses.length > 0 && (
        <div style={{ marginTop: 16 }}>
          <Table
            columns={expenseColumns}
            rows={p.expenses}
            rowKey={(e) => e.id}
            onRowClick={p.onOpenExpense}
            empty=""
          />
        </div>
      )}
    </div>
  );
}

export function TotalsCard({ figures }: { figures: ShowFigures }) {
  const rows: [string, number][] = [['Labor', figures.labourTotal]];
  if (figures.perDiemAmount > 0) {
    rows.push([`Per diem (${figures.perDiemDays} × ${formatMoney(figures.perDiemRate)})`, figures.perDiemAmount]);
  }
  if (figures.expenseTotal > 0) rows.push(['Expenses', figures.expenseTotal]);
  return (
    <div className="card">
      <TotalsTable rows={rows} total={['Show total', figures.showTotal]} />
    </div>
  );
}
