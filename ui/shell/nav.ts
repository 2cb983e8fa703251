// Which page the main area shows. Nothing stores it: every load of the page starts at the Dashboard.

export type PageName =
  'dashboard' | 'shows' | 'invoices' | 'clients' | 'roles' | 'taxes' | 'settings' | 'showDetail' | 'invoiceDetail';

export interface NavState {
  name: PageName;
  /** The record's id; given only with "showDetail" and "invoiceDetail". */
  id?: number;
}

export type Navigate = (to: NavState) => void;

export interface NavItem {
  name: PageName;
  label: string;
  icon: string;
}

export const navItems: readonly NavItem[] = [
  { name: 'dashboard', label: 'Dashboard', icon: '\u{1F4CA}' },
  { name: 'shows', label: 'Shows', icon: '\u{1F3A4}' },
  { name: 'invoices', label: 'Invoices', icon: '\u{1F9FE}' },
  { name: 'clients', label: 'Clients', icon: '\u{1F3E2}' },
  { name: 'roles', label: 'Roles & Rates', icon: '\u{1F39A}\u{FE0F}' },
  { name: 'taxes', label: 'Taxes', icon: '\u{1F3E6}' },
  { name: 'settings', label: 'My Company', icon: '\u{2699}\u{FE0F}' },
];

export const startNav: NavState = { name: 'dashboard' };

/** The detail pages keep their list's sidebar entry lit. */
export function isNavItemActive(item: PageName, current: PageName): boolean {
  return (
    item === current ||
    (item === 'shows' && current === 'showDetail') ||
    (item === 'invoices' && current === 'invoiceDetail')
  );
}

/** Same page and record: moving there leaves the shown page as it is. */
export function samePage(a: NavState, b: NavState): boolean {
  return a.name === b.name && (a.id ?? null) === (b.id ?? null);
}

/** Identifies one opening of a page; a new key mounts the page afresh. */
export function pageKey(nav: NavState): string {
  return nav.id === undefined ? nav.name : `${nav.name}:${nav.id}`;
}
