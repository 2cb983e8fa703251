// What the Dashboard shows, from what its reads answered (or before they have).
import type { StatProps } from '../components';
import {
  formatMoney,
  type ClientYtd,
  type CompanyProfile,
  type Invoice,
  type TaxSavingsEntry,
  type YearTotals,
} from '../data';
import { estimateFor, setAsideSum, taxBalance } from '../taxes';

export interface DashboardReads {
  totals: YearTotals;
  clients: ClientYtd[];
  invoices: Invoice[];
  savings: TaxSavingsEntry[];
  profile: CompanyProfile | null;
}

export interface DashboardFigures {
  totals: YearTotals;
  /** Clients invoiced something this year, in the order read (largest first). */
  clients: ClientYtd[];
  /** The most recently created invoices. */
  recent: Invoice[];
  /** Every tax-savings entry of every year, unrounded. */
  setAside: number;
  /** The tax on the year's collected money; 0 without a home state. No expenses are deducted here. */
  estimatedTax: number;
}

export const RECENT_INVOICES = 6;

/** The figures; before the reads have answered, every figure 0 and every list empty. */
export function dashboardFigures(reads: DashboardReads | null): DashboardFigures {
  if (!reads)
    return { totals: { invoiced: 0, paid: 0, outstanding: 0 }, clients: [], recent: [], setAside: 0, estimatedTax: 0 };
  return {
    totals: reads.totals,
    clients: reads.clients.filter((c) => c.invoiced > 0),
    recent: reads.invoices.slice(0, RECENT_INVOICES),
    setAside: setAsideSum(reads.savings),
    estimatedTax: estimateFor(reads.profile, reads.totals.paid)?.totalTax ?? 0,
  };
}

/** After the set-aside sum: what is still short, or that it is covered; nothing while there is no tax. */
export function balanceNote(estimatedTax: number, setAside: number): string {
  if (estimatedTax <= 0) return '';
  const short = taxBalance(estimatedTax, setAside);
  return short > 0 ? ` · ${formatMoney(short)} short` : ' · covered ✓';
}

/** The four tiles of the year. */
export function dashboardTiles(year: number, f: DashboardFigures): StatProps[] {
  return [
    { label: `Invoiced ${year}`, value: formatMoney(f.totals.invoiced), tone: 'blue', hint: 'sent + paid invoices' },
    {
      label: `Collected ${year}`,
      value: formatMoney(f.totals.paid),
      tone: 'green',
      hint: 'what actually hit your pocket',
    },
    { label: 'Outstanding', value: formatMoney(f.totals.outstanding), tone: 'amber', hint: 'invoiced, not yet paid' },
    {
      label: 'Est. tax on collected',
      value: formatMoney(f.estimatedTax),
      hint: `set aside so far: ${formatMoney(f.setAside)}${balanceNote(f.estimatedTax, f.setAside)}`,
    },
  ];
}
