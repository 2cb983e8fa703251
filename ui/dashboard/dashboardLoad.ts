// The Dashboard's reads, and their load started as the app starts, before the interface's
// libraries have run: nothing here needs React.
import { startLoad, type StartedLoad } from '../components/startLoad';
import { listInvoices, listTaxSavings, loadProfile, yearTotals, ytdByClient, type CompanyProfile } from '../data';

export function dashboardReads(year: number, profile: () => Promise<CompanyProfile | null> = loadProfile) {
  return {
    totals: () => yearTotals(year),
    clients: () => ytdByClient(year),
    invoices: () => listInvoices(),
    savings: () => listTaxSavings(),
    profile,
  };
}

type DashboardReads = ReturnType<typeof dashboardReads>;

let ahead: { year: number; load: StartedLoad<DashboardReads> } | null = null;

/**
 * Starts the Dashboard's reads before it opens (the shell does, as the app starts, beside the
 * first-run check, whose profile read `profile` answers the page's as well). Answers once they
 * are all there, failed or not. The next Dashboard opened in the same year takes them over,
 * unless `dropDashboardLoad` came first.
 */
export function startDashboardLoad(profile: Promise<CompanyProfile | null>): Promise<void> {
  const year = new Date().getFullYear();
  const load = startLoad(dashboardReads(year, () => profile));
  ahead = { year, load };
  return load.answers.then(
    () => {},
    () => {},
  );
}

/** The first page is not the Dashboard: a Dashboard opened later reads its own figures. */
export function dropDashboardLoad(): void {
  ahead = null;
}

/** The load started ahead for a Dashboard opening in `year`, once; null when there is none. */
export function takeDashboardLoad(year: number): StartedLoad<DashboardReads> | null {
  const started = ahead?.year === year ? ahead.load : null;
  ahead = null;
  return started;
}
