// The pages' one way to their data: the record operations of the active store as free functions,
// the settings and profile helpers, and the shared money and date helpers. Pages import from here
// and nowhere else in ui/data.
import { activeStore } from './active';
import { localStore } from './store';
import type { DataStore } from './types';

/** Operations the pages reach only through the settings and profile helpers. */
const SETTINGS_OPERATIONS = ['getSetting', 'setSetting', 'getCompanyProfile', 'saveCompanyProfile'] as const;
export type RecordOperations = Omit<DataStore, (typeof SETTINGS_OPERATIONS)[number]>;

// Each function asks for the active store when it is called, never at import.
const records = Object.fromEntries(
  Object.keys(localStore)
    .filter((name) => !(SETTINGS_OPERATIONS as readonly string[]).includes(name))
    .map((name) => [
      name,
      (...args: unknown[]) => (activeStore()[name as keyof DataStore] as (...a: unknown[]) => unknown)(...args),
    ]),
) as unknown as RecordOperations;

export const {
  listClients,
  saveClient,
  setClientArchived,
  listRoles,
  saveRole,
  setRoleArchived,
  listShows,
  getShow,
  saveShow,
  setShowStatus,
  setShowPerDiem,
  setShowPo,
  deleteShow,
  listShifts,
  saveShift,
  deleteShift,
  listExpenses,
  saveExpense,
  deleteExpense,
  listInvoices,
  getInvoice,
  listLineItems,
  createInvoice,
  updateInvoice,
  setInvoicePayLink,
  setInvoiceStatus,
  deleteInvoice,
  nextInvoiceNumber,
  ytdByClient,
  yearTotals,
  listTaxSavings,
  addTaxSavings,
  deleteTaxSavings,
} = records;

export { inDesktop, invoke } from './ipc';
/** The shell's start-up check opens the local database itself, and names its file when it cannot. */
export { databaseFile, onRecordsFileLost, openDatabase } from './store';
export { formatMoney, roundMoney } from './money';
export { todayISO, addDays } from './dates';
export { loadRateRules, saveRateRules, loadSmtpConfig, saveSmtpConfig, loadProfile, saveProfile } from './settings';
export { hasSmtpPassword, saveSmtpPassword, sendEmail } from './email';
// Browser mode only: the signed-in user and the payment key that opens the encrypted fields.
export { currentUserId } from './cloud';
export { clearPayKey, LOCKED_MESSAGE, payFieldsLocked, storePayKey } from './payCrypto';
export type * from './types';
