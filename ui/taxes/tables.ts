// The built-in tax tables. They are those of one year and are used whatever the current year is.

import type { FilingStatus } from '../data/types';

export type { FilingStatus };

export const taxTableYear = 2026;

export const seEarningsFactor = 0.9235;
export const socialSecurityRate = 0.124;
export const socialSecurityWageBase = 184_500;
export const medicareRate = 0.029;
export const additionalMedicareRate = 0.009;
export const qbiRate = 0.2;

/** The income above the previous bracket's `upTo` (0 for the first) up to this `upTo`; the last bracket has none. */
export interface TaxBracket {
  upTo?: number;
  rate: number;
}

/** A state with a flat rate, with brackets, or with neither (no income tax). */
export interface StateTaxEntry {
  name: string;
  flatRate?: number;
  brackets?: readonly TaxBracket[];
}

export const filingStatuses: readonly FilingStatus[] = ['single', 'married_joint', 'head_of_household'];

export const additionalMedicareThreshold: Readonly<Record<FilingStatus, number>> = {
  single: 200_000,
  married_joint: 250_000,
  head_of_household: 200_000,
};

export const standardDeduction: Readonly<Record<FilingStatus, number>> = {
  single: 16_100,
  married_joint: 32_200,
  head_of_household: 24_150,
};

const federalRates = [0.1, 0.12, 0.22, 0.24, 0.32, 0.35, 0.37];

function federal(limits: number[]): TaxBracket[] {
  return federalRates.map((rate, i) => (i < limits.length ? { upTo: limits[i], rate } : { rate }));
}

export const federalBrackets: Readonly<Record<FilingStatus, readonly TaxBracket[]>> = {
  single: federal([12_400, 50_400, 105_700, 201_775, 256_225, 640_600]),
  married_joint: federal([24_800, 100_800, 211_400, 403_550, 512_450, 768_700]),
  // The 0.32 bracket ends at 256,200 here, not at the single filer's 256,225.
  head_of_household: federal([17_700, 67_450, 105_700, 201_775, 256_200, 640_600]),
};

/** Brackets written as [upTo, rate] pairs followed by the rate above the last limit. */
function brackets(name: string, steps: [number, number][], above: number): StateTaxEntry {
  return { name, brackets: [...steps.map(([upTo, rate]) => ({ upTo, rate })), { rate: above }] };
}
const flat = (name: string, flatRate: number): StateTaxEntry => ({ name, flatRate });
const none = (name: string): StateTaxEntry => ({ name });

// Kept one state a line, so the table reads as one.
// prettier-ignore
export const stateTaxTable: Readonly<Record<string, StateTaxEntry>> = {
  AK: none('Alaska'),
  AL: brackets('Alabama', [[500, 0.02], [3_000, 0.04]], 0.05),
  AR: brackets('Arkansas', [[4_500, 0.02], [9_100, 0.03]], 0.039),
  AZ: flat('Arizona', 0.025),
  CA: brackets(
    'California',
    [[10_756, 0.01], [25_499, 0.02], [40_245, 0.04], [55_866, 0.06], [70_606, 0.08], [360_659, 0.093], [432_787, 0.103], [721_314, 0.113]],
    0.123,
  ),
  CO: flat('Colorado', 0.044),
  CT: brackets(
    'Connecticut',
    [[10_000, 0.02], [50_000, 0.045], [100_000, 0.055], [200_000, 0.06], [250_000, 0.065], [500_000, 0.069]],
    0.0699,
  ),
  DC: brackets(
    'District of Columbia',
    [[10_000, 0.04], [40_000, 0.06], [60_000, 0.065], [250_000, 0.085], [500_000, 0.0925], [1_000_000, 0.0975]],
    0.1075,
  ),
  DE: brackets('Delaware', [[5_000, 0.039], [10_000, 0.048], [20_000, 0.052], [25_000, 0.0555], [60_000, 0.0555]], 0.066),
  FL: none('Florida'),
  GA: flat('Georgia', 0.0519),
  HI: brackets(
    'Hawaii',
    [[9_600, 0.014], [14_400, 0.032], [19_200, 0.055], [24_000, 0.064], [36_000, 0.068], [48_000, 0.072], [125_000, 0.076], [175_000, 0.079]],
    0.0825,
  ),
  IA: flat('Iowa', 0.038),
  ID: flat('Idaho', 0.05695),
  IL: flat('Illinois', 0.0495),
  IN: flat('Indiana', 0.03),
  KS: brackets('Kansas', [[23_000, 0.052]], 0.0558),
  KY: flat('Kentucky', 0.035),
  LA: flat('Louisiana', 0.03),
  MA: flat('Massachusetts', 0.05),
  MD: brackets(
    'Maryland',
    [[1_000, 0.02], [2_000, 0.03], [3_000, 0.04], [100_000, 0.0475], [125_000, 0.05], [150_000, 0.0525], [250_000, 0.055]],
    0.0575,
  ),
  ME: brackets('Maine', [[26_800, 0.058], [63_450, 0.0675]], 0.0715),
  MI: flat('Michigan', 0.0425),
  MN: brackets('Minnesota', [[32_570, 0.0535], [106_990, 0.068], [198_630, 0.0785]], 0.0985),
  MO: brackets(
    'Missouri',
    [[1_273, 0.02], [2_546, 0.025], [3_819, 0.03], [5_092, 0.035], [6_365, 0.04], [7_638, 0.045]],
    0.047,
  ),
  MS: flat('Mississippi', 0.044),
  MT: brackets('Montana', [[21_100, 0.047]], 0.059),
  NC: flat('North Carolina', 0.0425),
  ND: brackets('North Dakota', [[48_475, 0], [244_825, 0.0195]], 0.025),
  NE: brackets('Nebraska', [[4_030, 0.0246], [24_120, 0.0351], [38_870, 0.0501]], 0.052),
  NH: none('New Hampshire'),
  NJ: brackets(
    'New Jersey',
    [[20_000, 0.014], [35_000, 0.0175], [40_000, 0.035], [75_000, 0.05525], [500_000, 0.0637], [1_000_000, 0.0897]],
    0.1075,
  ),
  NM: brackets('New Mexico', [[5_500, 0.015], [16_500, 0.032], [33_500, 0.043], [66_500, 0.047], [210_000, 0.049]], 0.059),
  NV: none('Nevada'),
  NY: brackets(
    'New York',
    [[8_500, 0.04], [11_700, 0.045], [13_900, 0.0525], [80_650, 0.055], [215_400, 0.06], [1_077_550, 0.0685]],
    0.0965,
  ),
  OH: brackets('Ohio', [[26_050, 0], [100_000, 0.0275]], 0.031),
  OK: brackets(
    'Oklahoma',
    [[1_000, 0.0025], [2_500, 0.0075], [3_750, 0.0175], [4_900, 0.0275], [7_200, 0.0375]],
    0.0475,
  ),
  OR: brackets('Oregon', [[4_400, 0.0475], [11_050, 0.0675], [125_000, 0.0875]], 0.099),
  PA: flat('Pennsylvania', 0.0307),
  RI: brackets('Rhode Island', [[79_900, 0.0375], [181_650, 0.0475]], 0.0599),
  SC: brackets('South Carolina', [[3_560, 0], [17_830, 0.03]], 0.062),
  SD: none('South Dakota'),
  TN: none('Tennessee'),
  TX: none('Texas'),
  UT: flat('Utah', 0.0455),
  VA: brackets('Virginia', [[3_000, 0.02], [5_000, 0.03], [17_000, 0.05]], 0.0575),
  VT: brackets('Vermont', [[47_900, 0.0335], [116_000, 0.066], [242_000, 0.076]], 0.0875),
  WA: none('Washington'),
  WI: brackets('Wisconsin', [[14_680, 0.035], [29_370, 0.044], [323_290, 0.053]], 0.0765),
  WV: brackets('West Virginia', [[10_000, 0.0222], [25_000, 0.0296], [40_000, 0.0333], [60_000, 0.0444]], 0.0482),
  WY: none('Wyoming'),
};

/** The state codes ascending by character code, the order of every state select. */
export const stateCodes: readonly string[] = Object.keys(stateTaxTable).sort();

/** The table's entry for a code, or undefined; only the table's own codes count, never inherited keys. */
export function stateTaxEntry(code: string): StateTaxEntry | undefined {
  return Object.prototype.hasOwnProperty.call(stateTaxTable, code) ? stateTaxTable[code] : undefined;
}

/** The filing status itself when it is one of the known three, else undefined. */
export function knownFilingStatus(status: string): FilingStatus | undefined {
  return (filingStatuses as readonly string[]).includes(status) ? (status as FilingStatus) : undefined;
}
