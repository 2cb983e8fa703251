// The store the pages work on, chosen once when the interface loads, and its record operations
// as free functions.
import { inDesktop } from './ipc';
import { localStore } from './store';
import type { DataStore } from './types';

export const BROWSER_UNAVAILABLE = 'Your data is not available in the browser yet. Open Larkspan on your computer.';

// An ordinary browser has no local database; until the hosted store exists, every operation says so.
function unavailableInBrowser(): DataStore {
  const fail = () => Promise.reject(new Error(BROWSER_UNAVAILABLE));
  return Object.freeze(
    Object.fromEntries(Object.keys(localStore).map((name) => [name, fail])) as unknown as DataStore,
  );
}

/** `localStore` inside the desktop app, the browser's store otherwise; never changes while the page lives. */
export const activeStore: DataStore = inDesktop ? localStore : unavailableInBrowser();

// The pages' record operations. The settings and profile operations stay behind settings.ts.
export const listClients: DataStore['listClients'] = (...a) => activeStore.listClients(...a);
export const saveClient: DataStore['saveClient'] = (...a) => activeStore.saveClient(...a);
export const setClientArchived: DataStore['setClientArchived'] = (...a) => activeStore.setClientArchived(...a);
export const listRoles: DataStore['listRoles'] = (...a) => activeStore.listRoles(...a);
export const saveRole: DataStore['saveRole'] = (...a) => activeStore.saveRole(...a);
export const setRoleArchived: DataStore['setRoleArchived'] = (...a) => activeStore.setRoleArchived(...a);
export const listShows: DataStore['listShows'] = (...a) => activeStore.listShows(...a);
export const getShow: DataStore['getShow'] = (...a) => activeStore.getShow(...a);
export const saveShow: DataStore['saveShow'] = (...a) => activeStore.saveShow(...a);
export const setShowStatus: DataStore['setShowStatus'] = (...a) => activeStore.setShowStatus(...a);
export const deleteShow: DataStore['deleteShow'] = (...a) => activeStore.deleteShow(...a);
export const listShifts: DataStore['listShifts'] = (...a) => activeStore.listShifts(...a);
export const saveShift: DataStore['saveShift'] = (...a) => activeStore.saveShift(...a);
export const deleteShift: DataStore['deleteShift'] = (...a) => activeStore.deleteShift(...a);
export const setShowPerDiem: DataStore['setShowPerDiem'] = (...a) => activeStore.setShowPerDiem(...a);
export const setShowPo: DataStore['setShowPo'] = (...a) => activeStore.setShowPo(...a);
export const listExpenses: DataStore['listExpenses'] = (...a) => activeStore.listExpenses(...a);
export const saveExpense: DataStore['saveExpense'] = (...a) => activeStore.saveExpense(...a);
export const deleteExpense: DataStore['deleteExpense'] = (...a) => activeStore.deleteExpense(...a);
export const listInvoices: DataStore['listInvoices'] = (...a) => activeStore.listInvoices(...a);
export const getInvoice: DataStore['getInvoice'] = (...a) => activeStore.getInvoice(...a);
export const listLineItems: DataStore['listLineItems'] = (...a) => activeStore.listLineItems(...a);
export const createInvoice: DataStore['createInvoice'] = (...a) => activeStore.createInvoice(...a);
export const updateInvoice: DataStore['updateInvoice'] = (...a) => activeStore.updateInvoice(...a);
export const setInvoicePayLink: DataStore['setInvoicePayLink'] = (...a) => activeStore.setInvoicePayLink(...a);
export const setInvoiceStatus: DataStore['setInvoiceStatus'] = (...a) => activeStore.setInvoiceStatus(...a);
export const deleteInvoice: DataStore['deleteInvoice'] = (...a) => activeStore.deleteInvoice(...a);
export const nextInvoiceNumber: DataStore['nextInvoiceNumber'] = (...a) => activeStore.nextInvoiceNumber(...a);
export const ytdByClient: DataStore['ytdByClient'] = (...a) => activeStore.ytdByClient(...a);
export const yearTotals: DataStore['yearTotals'] = (...a) => activeStore.yearTotals(...a);
export const listTaxSavings: DataStore['listTaxSavings'] = (...a) => activeStore.listTaxSavings(...a);
export const addTaxSavings: DataStore['addTaxSavings'] = (...a) => activeStore.addTaxSavings(...a);
export const deleteTaxSavings: DataStore['deleteTaxSavings'] = (...a) => activeStore.deleteTaxSavings(...a);
