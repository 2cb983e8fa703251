// What the Dashboard and the Taxes page decide about the year's tax and the money set aside for it.
import type { StatProps } from '../components';
import { formatMoney, roundMoney, type CompanyProfile, type TaxSavingsEntry } from '../data';
import { estimateTax, type TaxEstimate } from './estimate';

/** The estimate of a net profit under the profile's filing status and home state; none until a home state is set. */
export function estimateFor(profile: CompanyProfile | null, netProfit: number): TaxEstimate | null {
  if (!profile || profile.home_state === '') return null;
  return estimateTax(netProfit, profile.filing_status, profile.home_state);
}

/** Every entry counts, whatever its year; the sum is not rounded. */
export function setAsideSum(entries: readonly TaxSavingsEntry[]): number {
  return entries.reduce((sum, entry) => sum + entry.amount, 0);
}

/**
 * What is still to save (above 0) or the cushion (0 or below), in whole cents. Taken to cents
 * before anything is decided: entries typed in cents can sum to a hair below the estimate
 * (69.80 + 13,890.63 is 13,960.429999999998), which must read as covered, never as "$0.00 short".
 */
export function taxBalance(totalTax: number, setAside: number): number {
  return roundMoney(totalTax - setAside);
}

/** The Taxes page's balance tile: "Still to save" in amber above 0, else "Cushion" in green; the value has no sign. */
export function balanceTile(totalTax: number, setAside: number): StatProps {
  const balance = taxBalance(totalTax, setAside);
  return balance > 0
    ? { label: 'Still to save', value: formatMoney(balance), tone: 'amber' }
    : { label: 'Cushion', value: formatMoney(Math.abs(balance)), tone: 'green' };
}

/**
 * The effective rate in whole percent, halves upward. The rate has four decimals; it is taken to
 * whole hundredths of a percent first, so that 0.235 gives 24 (0.235 × 100 is 23.499999999999996).
 */
export function ratePercent(effectiveRate: number): number {
  return Math.round(Math.round(effectiveRate * 10_000) / 100);
}
