// Money is US dollars held as floating-point numbers; these two rules are used everywhere.

/**
 * "$1,234.50", "-$12.50". The cents come from the amount's shortest decimal form, halves away from zero.
 *
 * Written out rather than through `Intl.NumberFormat`, whose text it gives byte for byte: building
 * that formatter loads the engine's locale data (megabytes) on the first page of every start.
 */
export function formatMoney(amount: number): string {
  if (Number.isNaN(amount)) return '$NaN';
  const negative = amount < 0;
  if (!Number.isFinite(amount)) return negative ? '-$∞' : '$∞';
  const [whole, cents] = toCents(Math.abs(amount));
  const text = `$${grouped(whole)}.${cents}`;
  // −0, or a tiny negative left by floating-point error, shows as zero without a minus sign.
  return negative && (whole !== '0' || cents !== '00') ? `-${text}` : text;
}

/** Whole cents: ×100 in double precision, halves toward +∞, ÷100. 0.125 → 0.13, −0.125 → −0.12, 1.005 → 1. */
export function roundMoney(amount: number): number {
  return Math.round(amount * 100) / 100;
}

/** The whole dollars and the two cent digits of a finite amount ≥ 0, from its shortest decimal form. */
function toCents(amount: number): [string, string] {
  // The shortest form, "1234.5", "1e+21" or "5e-7", as digits and the place of the decimal point.
  const text = String(amount);
  const e = text.indexOf('e');
  const mantissa = e < 0 ? text : text.slice(0, e);
  const dot = mantissa.indexOf('.');
  const digits = dot < 0 ? mantissa : mantissa.slice(0, dot) + mantissa.slice(dot + 1);
  const point = (dot < 0 ? mantissa.length : dot) + (e < 0 ? 0 : Number(text.slice(e + 1)));

  const whole = point <= 0 ? '0' : digits.slice(0, point).padEnd(point, '0');
  const fraction = point >= 0 ? digits.slice(point) : '0'.repeat(-point) + digits;
  const cents = fraction.slice(0, 2).padEnd(2, '0');
  // A third digit of 5 or more is at least half a cent: up, away from zero.
  if (fraction.length < 3 || fraction[2] < '5') return [whole.replace(/^0+(?=\d)/, ''), cents];
  const up = increment(whole + cents);
  return [up.slice(0, -2).replace(/^0+(?=\d)/, '') || '0', up.slice(-2)];
}

/** A decimal digit string plus one, as long as it needs to be. */
function increment(digits: string): string {
  let i = digits.length - 1;
  while (i >= 0 && digits[i] === '9') i--;
  if (i < 0) return '1' + '0'.repeat(digits.length);
  return digits.slice(0, i) + String.fromCharCode(digits.charCodeAt(i) + 1) + '0'.repeat(digits.length - i - 1);
}

/** "1234567" → "1,234,567". */
function grouped(whole: string): string {
  let out = whole.slice(0, ((whole.length - 1) % 3) + 1);
  for (let i = out.length; i < whole.length; i += 3) out += `,${whole.slice(i, i + 3)}`;
  return out;
}
