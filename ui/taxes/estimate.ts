// A planning estimate of one year's US taxes on a self-employed net profit.

import { roundMoney } from '../data/money';
import {
  additionalMedicareRate,
  additionalMedicareThreshold,
  federalBrackets,
  knownFilingStatus,
  medicareRate,
  qbiRate,
  seEarningsFactor,
  socialSecurityRate,
  socialSecurityWageBase,
  standardDeduction,
  stateTaxEntry,
  type TaxBracket,
} from './tables';

/** Money fields in dollars, each rounded to cents once from its own unrounded value. */
export interface TaxEstimate {
  netProfit: number;
  seTax: number;
  halfSeTaxDeduction: number;
  qbiDeduction: number;
  federalTaxableIncome: number;
  federalIncomeTax: number;
  stateTax: number;
  /** The state's name, or "Unknown" for a code the table does not hold. */
  stateName: string;
  totalTax: number;
  /** Total tax as a fraction of the net profit, to four decimals. */
  effectiveRate: number;
}

/** Tax on an income over a list of brackets ordered by rising limit; unrounded. */
export function bracketTax(income: number, brackets: readonly TaxBracket[]): number {
  let tax = 0;
  let previous = 0;
  for (const bracket of brackets) {
    if (income <= previous) break;
    const upTo = bracket.upTo ?? Infinity;
    tax += (Math.min(income, upTo) - previous) * bracket.rate;
    previous = upTo;
  }
  return tax;
}

/** Social Security and Medicare on the self-employment base; unrounded, 0 for no profit. */
export function selfEmploymentTax(netProfit: number, filingStatus: string): number {
  if (netProfit <= 0) return 0;
  const base = netProfit * seEarningsFactor;
  const socialSecurity = Math.min(base, socialSecurityWageBase) * socialSecurityRate;
  const known = knownFilingStatus(filingStatus);
  const threshold = known ? additionalMedicareThreshold[known] : 200_000;
  let medicare = base * medicareRate;
  if (base > threshold) medicare += (base - threshold) * additionalMedicareRate;
  return socialSecurity + medicare;
}

export function estimateTax(netProfit: number, filingStatus: string, stateCode: string): TaxEstimate {
  const entry = stateTaxEntry(stateCode);
  const stateName = entry ? entry.name : 'Unknown';
  if (netProfit <= 0) {
    return {
      netProfit: roundMoney(netProfit),
      seTax: 0,
      halfSeTaxDeduction: 0,
      qbiDeduction: 0,
      federalTaxableIncome: 0,
      federalIncomeTax: 0,
      stateTax: 0,
      stateName,
      totalTax: 0,
      effectiveRate: 0,
    };
  }
  const known = knownFilingStatus(filingStatus);
  const se = selfEmploymentTax(netProfit, filingStatus);
  const half = se / 2;
  const adjusted = netProfit - half;
  const deduction = known ? standardDeduction[known] : 0;
  const beforeQbi = Math.max(0, adjusted - deduction);
  const qbi = qbiRate * Math.max(0, Math.min(netProfit - half, beforeQbi));
  const taxable = Math.max(0, beforeQbi - qbi);
  const federalTax = bracketTax(taxable, federalBrackets[known ?? 'single']);
  // The state base is the adjusted income for every filing status, with no state deduction.
  let stateTax = 0;
  if (entry?.flatRate !== undefined) stateTax = adjusted * entry.flatRate;
  else if (entry?.brackets) stateTax = bracketTax(adjusted, entry.brackets);
  const total = se + federalTax + stateTax;
  return {
    netProfit: roundMoney(netProfit),
    seTax: roundMoney(se),
    halfSeTaxDeduction: roundMoney(half),
    qbiDeduction: roundMoney(qbi),
    federalTaxableIncome: roundMoney(taxable),
    federalIncomeTax: roundMoney(federalTax),
    stateTax: roundMoney(stateTax),
    stateName,
    totalTax: roundMoney(total),
    effectiveRate: roundMoney((total / netProfit) * 100) / 100,
  };
}
