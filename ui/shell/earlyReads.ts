// Without sign-in the first-run check runs as the shell mounts; its profile read and the usual
// first page's reads start already as the main script begins (main.tsx imports this module before
// the interface's libraries), all in one turn, so their round trips pass while React loads and
// renders. The profile read answers the check and the Dashboard alike. Nothing here needs React.
import { startDashboardLoad } from '../dashboard/dashboardLoad';
import { inDesktop, loadProfile, type CompanyProfile } from '../data';
import { startupMark } from '../components/startupMarks';
import { hostedConfigured } from './hostedConfig';

let earlyProfileRead: Promise<CompanyProfile | null> | null = null;
// The Dashboard's reads started with it: all answered, or one failed.
let earlyDashboard: Promise<void> | null = null;
if (inDesktop && !hostedConfigured) {
  startupMark('profile asked');
  earlyProfileRead = loadProfile();
  earlyProfileRead.then(
    () => startupMark('profile answered'),
    () => {}, // the check that takes the read reports its failure
  );
  earlyDashboard = startDashboardLoad(earlyProfileRead);
}

/** The first-run check's read: the one started at load the first time, afresh after that. */
export function profileForCheck(): Promise<CompanyProfile | null> {
  const read = earlyProfileRead ?? loadProfile();
  earlyProfileRead = null;
  return read;
}

/** Answers once the Dashboard's early reads have (failed or not), the first time; null after that. */
export function earlyDashboardAnswered(): Promise<void> | null {
  const answered = earlyDashboard;
  earlyDashboard = null;
  return answered;
}
