// The billing rules: one record for the whole program, stored whole under the `rate_rules` setting.

export interface RateRules {
  /** Hours the day rate covers; day rate ÷ dayHours is the hourly rate of every hour band. */
  dayHours: number;
  /** A work day of at most this many worked hours bills as a half day. */
  halfDayMaxHours: number;
  /** Worked hours after which overtime begins. */
  otAfterHours: number;
  /** Worked hours after which double time begins. */
  dtAfterHours: number;
  /** Least rest between two work days; less makes the later one a turnaround day. */
  turnaroundHours: number;
  /** Overtime multiplier; on a turnaround day also raises the day, half-day and straight-time rates. */
  otMultiplier: number;
  /** Double-time multiplier. */
  dtMultiplier: number;
}

export const defaultRateRules: Readonly<RateRules> = Object.freeze({
  dayHours: 10,
  halfDayMaxHours: 5,
  otAfterHours: 10,
  dtAfterHours: 14,
  turnaroundHours: 8,
  otMultiplier: 1.5,
  dtMultiplier: 2,
});

/**
 * The rules as the engine prices with them. A cleared field is stored as 0, and a `dayHours` of 0
 * (or anything not a positive finite number) would make every hourly amount infinite, so it prices
 * with the default instead; a rule value that is not a finite number does the same. Every other
 * value is used as given, even when the thresholds are out of order.
 */
export function pricingRules(rules: RateRules): RateRules {
  const usable = (value: unknown, fallback: number): number =>
    typeof value === 'number' && Number.isFinite(value) ? value : fallback;
  const dayHours = usable(rules.dayHours, defaultRateRules.dayHours);
  return {
    dayHours: dayHours > 0 ? dayHours : defaultRateRules.dayHours,
    halfDayMaxHours: usable(rules.halfDayMaxHours, defaultRateRules.halfDayMaxHours),
    otAfterHours: usable(rules.otAfterHours, defaultRateRules.otAfterHours),
    dtAfterHours: usable(rules.dtAfterHours, defaultRateRules.dtAfterHours),
    turnaroundHours: usable(rules.turnaroundHours, defaultRateRules.turnaroundHours),
    otMultiplier: usable(rules.otMultiplier, defaultRateRules.otMultiplier),
    dtMultiplier: usable(rules.dtMultiplier, defaultRateRules.dtMultiplier),
  };
}
