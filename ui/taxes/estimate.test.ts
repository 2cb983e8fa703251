import { describe, expect, it } from 'vitest';
import {
  bracketTax,
  estimateTax,
  federalBrackets,
  selfEmploymentTax,
  stateCodes,
  stateTaxTable,
  taxTableYear,
  type TaxEstimate,
} from './index';

const money = (value: number) => Math.round(value * 100) / 100;

describe('estimateTax', () => {
  it('gives every field of 60,000 single in California, in order', () => {
    const estimate = estimateTax(60_000, 'single', 'CA');
    expect(Object.keys(estimate)).toEqual([
      'netProfit',
      'seTax',
      'halfSeTaxDeduction',
      'qbiDeduction',
      'federalTaxableIncome',
      'federalIncomeTax',
      'stateTax',
      'stateName',
      'totalTax',
      'effectiveRate',
    ]);
    expect(estimate).toEqual({
      netProfit: 60_000,
      seTax: 8_477.73,
      halfSeTaxDeduction: 4_238.87,
      qbiDeduction: 7_932.23,
      federalTaxableIncome: 31_728.91,
      federalIncomeTax: 3_559.47,
      stateTax: 1_923.23,
      stateName: 'California',
      // Rounded from the unrounded sum, a cent off the sum of the rounded parts.
      totalTax: 13_960.43,
      effectiveRate: 0.2327,
    } satisfies TaxEstimate);
  });

  it.each([
    { state: 'TX', stateName: 'Texas', stateTax: 0, totalTax: 12_037.2, effectiveRate: 0.2006 },
    { state: 'IL', stateName: 'Illinois', stateTax: 2_760.18, totalTax: 14_797.38, effectiveRate: 0.2466 },
    { state: 'CA', stateName: 'California', stateTax: 1_923.23, totalTax: 13_960.43, effectiveRate: 0.2327 },
  ])('60,000 single in $state', ({ state, ...expected }) => {
    const estimate = estimateTax(60_000, 'single', state);
    expect({
      stateName: estimate.stateName,
      stateTax: estimate.stateTax,
      totalTax: estimate.totalTax,
      effectiveRate: estimate.effectiveRate,
    }).toEqual(expected);
    expect(estimate.federalIncomeTax).toBe(3_559.47);
  });

  it('leaves nothing federally taxable on 10,000 single in North Dakota', () => {
    expect(estimateTax(10_000, 'single', 'ND')).toEqual({
      netProfit: 10_000,
      seTax: 1_412.96,
      halfSeTaxDeduction: 706.48,
      qbiDeduction: 0,
      federalTaxableIncome: 0,
      federalIncomeTax: 0,
      stateTax: 0,
      stateName: 'North Dakota',
      totalTax: 1_412.96,
      effectiveRate: 0.1413,
    });
  });

  it.each([0, -500, -0.004])('gives the zero estimate for a net profit of %d', (net) => {
    expect(estimateTax(net, 'married_joint', 'NY')).toEqual({
      netProfit: money(net),
      seTax: 0,
      halfSeTaxDeduction: 0,
      qbiDeduction: 0,
      federalTaxableIncome: 0,
      federalIncomeTax: 0,
      stateTax: 0,
      stateName: 'New York',
      totalTax: 0,
      effectiveRate: 0,
    });
    expect(estimateTax(-500, 'single', 'TX').netProfit).toBe(-500);
  });

  it.each(['widowed', '', 'Single', 'toString', 'constructor', '__proto__'])(
    'takes the fallbacks for the filing status %j',
    (status) => {
      const estimate = estimateTax(60_000, status, 'TX');
      // No standard deduction and the single brackets.
      expect(estimate.qbiDeduction).toBe(11_152.23);
      expect(estimate.federalTaxableIncome).toBe(44_608.91);
      expect(estimate.federalIncomeTax).toBe(5_105.07);
      expect(estimate.seTax).toBe(8_477.73);
      expect(money(selfEmploymentTax(250_000, status))).toBe(29_851.25);
    },
  );

  it.each(['ZZ', '', 'ca', ' CA', 'toString', 'constructor', 'hasOwnProperty', '__proto__'])(
    'names the state %j Unknown and taxes it like a state without income tax',
    (code) => {
      expect(estimateTax(60_000, 'single', code)).toEqual({
        ...estimateTax(60_000, 'single', 'TX'),
        stateName: 'Unknown',
      });
      expect(estimateTax(0, 'single', code).stateName).toBe('Unknown');
    },
  );

  it('taxes the state on the adjusted income whatever the filing status', () => {
    const single = estimateTax(60_000, 'single', 'IL');
    const joint = estimateTax(60_000, 'married_joint', 'IL');
    expect(joint.stateTax).toBe(single.stateTax);
    expect(joint.federalIncomeTax).toBeLessThan(single.federalIncomeTax);
    // Head of household: 60,000 − 4,238.865 − 24,150 = 31,611.135 before QBI; 80 % of it taxed.
    expect(estimateTax(60_000, 'head_of_household', 'TX')).toMatchObject({
      qbiDeduction: 6_322.23,
      federalTaxableIncome: 25_288.91,
      federalIncomeTax: money(17_700 * 0.1 + (25_288.908 - 17_700) * 0.12),
    });
  });
});

describe('selfEmploymentTax', () => {
  it.each([
    { net: 250_000, status: 'single', tax: 29_851.25 },
    { net: 250_000, status: 'head_of_household', tax: 29_851.25 },
    // The threshold 250,000 is above the base 230,875: no additional Medicare.
    { net: 250_000, status: 'married_joint', tax: 29_573.38 },
    // The threshold is compared with the base, not the net profit: 210,000 × 0.9235 < 200,000.
    { net: 210_000, status: 'single', tax: 28_502.12 },
    { net: 60_000, status: 'single', tax: 8_477.73 },
    { net: 0, status: 'single', tax: 0 },
    { net: -1_000, status: 'single', tax: 0 },
  ])('$net $status', ({ net, status, tax }) => {
    expect(money(selfEmploymentTax(net, status))).toBe(tax);
    if (net > 0) expect(estimateTax(net, status, 'TX').seTax).toBe(tax);
  });

  it('caps Social Security at the wage base and stays unrounded', () => {
    // 250,000 single: 22,878 + 6,695.375 + 277.875.
    expect(selfEmploymentTax(250_000, 'single')).toBeCloseTo(29_851.25, 9);
    expect(selfEmploymentTax(1, 'single')).toBeCloseTo(0.1412955, 12);
  });
});

describe('bracketTax', () => {
  it.each([
    { income: 12_400, tax: 1_240 },
    { income: 12_401, tax: 1_240.12 },
    { income: 0, tax: 0 },
    { income: -5_000, tax: 0 },
    // Every bracket, the last one without a limit.
    { income: 1_000_000, tax: 325_957.25 },
  ])('single federal on $income', ({ income, tax }) => {
    expect(money(bracketTax(income, federalBrackets.single))).toBe(tax);
  });

  it.each([
    { code: 'ND', income: 48_475, tax: 0 },
    { code: 'ND', income: 50_000, tax: 29.74 },
    { code: 'DE', income: 60_000, tax: 3_175 },
    { code: 'CA', income: 55_761.135, tax: 1_923.23 },
  ])('$code on $income', ({ code, income, tax }) => {
    expect(money(bracketTax(income, stateTaxTable[code].brackets!))).toBe(tax);
  });

  it('uses the head-of-household limit of the 0.32 bracket', () => {
    const hoh = federalBrackets.head_of_household;
    expect(hoh.map((b) => b.upTo)).toEqual([17_700, 67_450, 105_700, 201_775, 256_200, 640_600, undefined]);
    // The 25 dollars above 256,200 fall in the 0.35 bracket here, in the 0.32 bracket for a single filer.
    expect(money(bracketTax(256_225, hoh) - bracketTax(256_200, hoh))).toBe(8.75);
    expect(money(bracketTax(256_225, federalBrackets.single) - bracketTax(256_200, federalBrackets.single))).toBe(8);
    for (const list of Object.values(federalBrackets)) {
      expect(list.map((b) => b.rate)).toEqual([0.1, 0.12, 0.22, 0.24, 0.32, 0.35, 0.37]);
    }
  });
});

describe('state table', () => {
  const kindOf = (code: string) => {
    const entry = stateTaxTable[code];
    return entry.flatRate !== undefined ? 'flat' : entry.brackets ? 'brackets' : 'none';
  };
  const codesOf = (kind: string) => stateCodes.filter((code) => kindOf(code) === kind);

  it('holds 51 entries of the right kinds', () => {
    expect(Object.keys(stateTaxTable)).toHaveLength(51);
    expect(codesOf('none')).toEqual(['AK', 'FL', 'NH', 'NV', 'SD', 'TN', 'TX', 'WA', 'WY']);
    expect(codesOf('flat')).toEqual([
      'AZ',
      'CO',
      'GA',
      'IA',
      'ID',
      'IL',
      'IN',
      'KY',
      'LA',
      'MA',
      'MI',
      'MS',
      'NC',
      'PA',
      'UT',
    ]);
    expect(codesOf('brackets')).toHaveLength(27);
    for (const code of stateCodes) {
      const entry = stateTaxTable[code];
      expect(entry.flatRate !== undefined && entry.brackets !== undefined).toBe(false);
      if (!entry.brackets) continue;
      const limits = entry.brackets.map((b) => b.upTo);
      // Rising limits, and only the last bracket without one.
      expect(limits.at(-1)).toBeUndefined();
      const finite = limits.slice(0, -1) as number[];
      expect(finite.every((limit, i) => typeof limit === 'number' && (i === 0 || limit > finite[i - 1]))).toBe(true);
    }
    expect(stateTaxTable.DC.name).toBe('District of Columbia');
    expect(['ND', 'OH', 'SC'].map((code) => stateTaxTable[code].brackets![0].rate)).toEqual([0, 0, 0]);
  });

  it('lists the codes sorted by character code', () => {
    expect(stateCodes).toEqual([
      'AK',
      'AL',
      'AR',
      'AZ',
      'CA',
      'CO',
      'CT',
      'DC',
      'DE',
      'FL',
      'GA',
      'HI',
      'IA',
      'ID',
      'IL',
      'IN',
      'KS',
      'KY',
      'LA',
      'MA',
      'MD',
      'ME',
      'MI',
      'MN',
      'MO',
      'MS',
      'MT',
      'NC',
      'ND',
      'NE',
      'NH',
      'NJ',
      'NM',
      'NV',
      'NY',
      'OH',
      'OK',
      'OR',
      'PA',
      'RI',
      'SC',
      'SD',
      'TN',
      'TX',
      'UT',
      'VA',
      'VT',
      'WA',
      'WI',
      'WV',
      'WY',
    ]);
    expect(stateCodes.every((code, i) => i === 0 || stateCodes[i - 1] < code)).toBe(true);
    expect(taxTableYear).toBe(2026);
  });
});
