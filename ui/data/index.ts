// Everything the pages take from the data layer, in one place.
export { inDesktop } from './ipc';
export { formatMoney, roundMoney } from './money';
export { todayISO, addDays } from './dates';
export * from './active';
export { loadRateRules, saveRateRules, loadSmtpConfig, saveSmtpConfig, loadProfile, saveProfile } from './settings';
export type * from './types';
