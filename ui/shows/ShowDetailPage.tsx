// One show: its days priced by the billing rules, per diem, expenses with receipts, PO number,
// totals; creating its invoice and deleting it.
import { useMemo, useRef, useState } from 'react';
import { plainNumber } from '../billing/format';
import { Page, usePageData } from '../components';
import {
  deleteExpense,
  deleteShift,
  deleteShow,
  getShow,
  listClients,
  listExpenses,
  listRoles,
  listShifts,
  loadRateRules,
  saveExpense,
  saveShift,
  setShowPerDiem,
  setShowPo,
  todayISO,
  type Expense,
  type Shift,
} from '../data';
import { numberOf, readableNumber } from '../components/input';
import type { Navigate } from '../shell/nav';
import { DayDialog } from './DayDialog';
import { defaultDayForm, dayFormFrom, shiftInputFrom, type DayForm } from './dayForm';
import { ExpenseDialog } from './ExpenseDialog';
import { defaultExpenseForm, expenseFormFrom, expenseInputFrom, type ExpenseForm } from './expenseForm';
import { canInvoice, createInvoiceFromShow } from './invoiceFromShow';
import { scaleReceiptImage } from './receipt';
import { DaysCard, PerDiemCard, PoCard, TotalsCard } from './ShowDetailCards';
import { showFigures } from './showFigures';

export interface ShowDetailPageProps {
  id: number;
  navigate: Navigate;
}

/** Another show's id loads that show afresh. */
export function ShowDetailPage({ id, navigate }: ShowDetailPageProps) {
  return <ShowDetail key={id} id={id} navigate={navigate} />;
}

interface Editing<F> {
  /** The stored record's id; null while adding one. */
  id: number | null;
  form: F;
}

const DELETE_QUESTION = 'Delete this show and all its days? This cannot be undone.';

function ShowDetail({ id, navigate }: ShowDetailPageProps) {
  const [perDiem, setPerDiem] = useState('');
  const [po, setPo] = useState('');
  const [day, setDay] = useState<Editing<DayForm> | null>(null);
  const [expense, setExpense] = useState<Editing<ExpenseForm> | null>(null);
  const [readingReceipt, setReadingReceipt] = useState(false);
  const [creating, setCreating] = useState(false);
  // Counts openings of the expense dialog, so a receipt read for one never lands in another.
  const expenseOpening = useRef(0);
  const running = useRef(false);

  // Every load puts the stored per diem and PO back into their fields, over unsaved text.
  const { data, write, busy } = usePageData(
    {
      show: () => getShow(id),
      roles: () => listRoles(),
      shifts: () => listShifts(id),
      clients: () => listClients(true),
      rules: () => loadRateRules(),
      expenses: () => listExpenses(id),
    },
    ({ show }) => {
      setPerDiem(show && show.per_diem_rate > 0 ? plainNumber(show.per_diem_rate) : '');
      setPo(show?.po_number ?? '');
    },
  );

  const figures = useMemo(
    () => data?.show && showFigures(data.show, data.shifts, data.roles, data.rules, data.expenses),
    [data],
  );
  if (!data?.show || !figures) return null;
  const { show, roles, shifts, clients, rules, expenses } = data;
  const client = clients.find((c) => c.id === show.client_id);

  const closeDay = () => setDay(null);
  const openDay = (shift: Shift | null) =>
    setDay(shift ? { id: shift.id, form: dayFormFrom(shift) } : { id: null, form: defaultDayForm(roles, todayISO()) });
  const saveDay = ({ id: dayId, form }: Editing<DayForm>) =>
    void write(() => saveShift(shiftInputFrom(form, show.id), dayId), { done: closeDay });
  const removeDay = (dayId: number) => void write(() => deleteShift(dayId), { done: closeDay });

  const closeExpense = () => setExpense(null);
  const openExpense = (stored: Expense | null) => {
    expenseOpening.current++;
    setReadingReceipt(false);
    setExpense(
      stored
        ? { id: stored.id, form: expenseFormFrom(stored, todayISO()) }
        : { id: null, form: defaultExpenseForm(todayISO()) },
    );
  };
  const changeExpense = (patch: Partial<ExpenseForm>) =>
    setExpense((e) => e && { ...e, form: { ...e.form, ...patch } });
  const chooseReceipt = (file: File) => {
    const opening = expenseOpening.current;
    setReadingReceipt(true);
    scaleReceiptImage(file)
      .then(
        (receipt_data) => opening === expenseOpening.current && changeExpense({ receipt_data }),
        (error) => console.warn('The receipt could not be read as an image; the receipt stays as it was.', error),
      )
      .finally(() => opening === expenseOpening.current && setReadingReceipt(false));
  };
  const storeExpense = ({ id: expenseId, form }: Editing<ExpenseForm>) =>
    void write(() => saveExpense(expenseInputFrom(form, show.id), expenseId), { done: closeExpense });
  const removeExpense = (expenseId: number) => void write(() => deleteExpense(expenseId), { done: closeExpense });

  // A negative rate would take money off the show total while no per-diem line shows it.
  const savePerDiem = () =>
    readableNumber(perDiem) && void write(() => setShowPerDiem(show.id, Math.max(0, numberOf(perDiem))));
  const savePo = () => void write(() => setShowPo(show.id, po.trim()));

  const createInvoice = async () => {
    if (running.current || !canInvoice({ figures, expenses })) return;
    running.current = true;
    setCreating(true);
    try {
      await createInvoiceFromShow({ show, shifts, expenses, figures }, navigate);
    } catch (error) {
      console.error('Creating the invoice failed:', error);
    } finally {
      running.current = false;
      setCreating(false);
    }
  };

  const removeShow = async () => {
    // The dialogs' page script makes confirm a native box whose answer is awaited.
    if (!(await (window.confirm(DELETE_QUESTION) as boolean | Promise<boolean>))) return;
    void write(() => deleteShow(show.id), { done: () => navigate({ name: 'shows' }) });
  };

  return (
    <Page
      title={show.name}
      subtitle={
        <>
          {(client?.company ?? '') + (show.venue ? ` · ${show.venue}` : '') + '  '}
          <span className={`badge ${show.status}`} style={{ marginLeft: 8 }}>
            {show.status}
          </span>
        </>
      }
      action={
        <div style={{ display: 'flex', gap: 10 }}>
          <button type="button" className="btn" onClick={() => navigate({ name: 'shows' })}>
            ← All shows
          </button>
          <button type="button" className="btn primary" disabled={roles.length === 0} onClick={() => openDay(null)}>
            + Add day
          </button>
        </div>
      }
    >
      {roles.length === 0 && (
        <div className="card">
          <div className="empty">Set up your Roles &amp; Rates first so days can be billed.</div>
        </div>
      )}
      <PoCard po={po} busy={busy} onChange={setPo} onSave={savePo} />
      <DaysCard pricedDays={figures.pricedDays} shifts={shifts} rules={rules} onOpen={openDay} />
      <PerDiemCard
        perDiem={perDiem}
        figures={figures}
        expenses={expenses}
        busy={busy}
        onPerDiemChange={setPerDiem}
        onSavePerDiem={savePerDiem}
        onAddExpense={() => openExpense(null)}
        onOpenExpense={openExpense}
      />
      <TotalsCard figures={figures} />
      <div className="btn-row">
        <button
          type="button"
          className="btn primary"
          disabled={creating || busy || !canInvoice({ figures, expenses })}
          onClick={() => void createInvoice()}
        >
          {creating ? 'Creating…' : 'Create invoice from this show →'}
        </button>
        <button
          type="button"
          className="btn danger"
          style={{ marginLeft: 'auto' }}
          disabled={busy || creating}
          onClick={() => void removeShow()}
        >
          Delete show
        </button>
      </div>
      {day && (
        <DayDialog
          editing={day.id !== null}
          form={day.form}
          roles={roles}
          busy={busy}
          onChange={(patch) => setDay((d) => d && { ...d, form: { ...d.form, ...patch } })}
          onSave={() => saveDay(day)}
          onCancel={closeDay}
          onDelete={() => day.id !== null && removeDay(day.id)}
        />
      )}
      {expense && (
        <ExpenseDialog
          editing={expense.id !== null}
          form={expense.form}
          busy={busy || readingReceipt}
          onChange={changeExpense}
          onReceiptFile={chooseReceipt}
          onSave={() => storeExpense(expense)}
          onCancel={closeExpense}
          onDelete={() => expense.id !== null && removeExpense(expense.id)}
        />
      )}
    </Page>
  );
}
