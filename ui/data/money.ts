// Money is US dollars held as floating-point numbers; these two rules are used everywhere.

const usd = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD' });

/** "$1,234.50", "-$12.50". The cents come from the amount's shortest decimal form, halves away from zero. */
export function formatMoney(amount: number): string {
  const text = usd.format(amount);
  // −0, or a tiny negative left by floating-point error, shows as zero without a minus sign.
  return text === '-$0.00' ? '$0.00' : text;
}

/** Whole cents: ×100 in double precision, halves toward +∞, ÷100. 0.125 → 0.13, −0.125 → −0.12, 1.005 → 1. */
export function roundMoney(amount: number): number {
  return Math.round(amount * 100) / 100;
}
