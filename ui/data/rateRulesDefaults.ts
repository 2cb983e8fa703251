// Billing rules record and its defaults, held here until the billing engine's own module takes them over.

export interface RateRules {
  dayHours: number;
  halfDayMaxHours: number;
  otAfterHours: number;
  dtAfterHours: number;
  turnaroundHours: number;
  otMultiplier: number;
  dtMultiplier: number;
}

export const defaultRateRules: RateRules = {
  dayHours: 10,
  halfDayMaxHours: 5,
  otAfterHours: 10,
  dtAfterHours: 14,
  turnaroundHours: 8,
  otMultiplier: 1.5,
  dtMultiplier: 2,
};
