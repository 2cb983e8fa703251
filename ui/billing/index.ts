export { defaultRateRules, pricingRules, type RateRules } from './rules';
export {
  computeShifts,
  msPerHour,
  priceTravelDay,
  priceWorkDay,
  sumShiftTotals,
  type BillableShift,
  type PricedItem,
  type PricedItemKind,
  type ShiftBilling,
} from './engine';
export { formatClockTime, formatDayLabel, formatShiftDate, plainNumber } from './format';
