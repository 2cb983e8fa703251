// The application shell: decides what the window shows (configuration card, nothing while a check
// is pending, the sign-in screens, the new-password screen, why the database cannot be used, or the
// frame), completes a Stripe
// connection on the way back from Stripe, sends a first-time user to My Company and signs out.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Session } from '@supabase/supabase-js';
import { databaseFile, inDesktop, onRecordsFileLost, openDatabase } from '../data';
import { clearPayKey } from '../data/payCrypto';
import { finishStripeConnect } from '../payments';
import { DataErrorView } from './DataErrorView';
import { dropDashboardLoad } from '../dashboard/dashboardLoad';
import { Frame, preloadPage } from './Frame';
import { hostedConfigured, loadHostedClient } from './hostedConfig';
import { pageKey, samePage, startNav, type NavState, type PageName } from './nav';
import { NewPasswordScreen } from './NewPasswordScreen';
import { SignInScreen } from './SignInScreen';
import { firstRunCheck, shellView, signOutFlow, stripeReturn } from './shellFlow';
import { startupMark } from '../components/startupMarks';
import { earlyDashboardAnswered, profileForCheck } from './earlyReads';

function ConfigCard() {
  return (
    <div className="app" style={{ alignItems: 'center', justifyContent: 'center' }}>
      <div className="card" style={{ maxWidth: 520 }}>
        <h2>Web backend not configured</h2>
        <p className="muted">
          This build runs in a browser without a Supabase project connected. Copy ui/.env.example to ui/.env, fill in
          VITE_SUPABASE_URL and VITE_SUPABASE_PUBLISHABLE_KEY from your Supabase project&apos;s API settings, and
          rebuild.
        </p>
      </div>
    </div>
  );
}

export function AppShell() {
  // React's renders of the shell, the first of them while the first-run check waits.
  startupMark('shell rendering');
  const [nav, setNav] = useState<NavState>(startNav);
  // Bumped when a page must be opened afresh although its name did not change.
  const [reopen, setReopen] = useState(0);
  const [runWithoutSignIn] = useState(() => inDesktop && !hostedConfigured);
  const [session, setSession] = useState<Session | null>(null);
  const [sessionReady, setSessionReady] = useState(runWithoutSignIn);
  const [recoveryMode, setRecoveryMode] = useState(false);
  const [profileChecked, setProfileChecked] = useState(false);
  // The layer's text when the database cannot be used; no page is drawn then.
  const [dataFailure, setDataFailure] = useState<string | null>(null);
  const [signingOut, setSigningOut] = useState(false);
  // Counts sign-outs, so that late answers of an earlier session change nothing.
  const sessionEpoch = useRef(0);

  const entered = runWithoutSignIn || session !== null;
  const hasSession = session !== null;

  const navigate = useCallback((to: NavState) => {
    setNav((current) => (samePage(current, to) ? current : { name: to.name, id: to.id }));
  }, []);

  // Start: restore the stored session and follow sign-in changes.
  useEffect(() => {
    if (!hostedConfigured) {
      if (inDesktop) {
        console.warn('No hosted-service keys are built in; Larkspan runs without sign-in.');
      }
      return;
    }
    let live = true;
    let unsubscribe = () => {};
    loadHostedClient()
      .then((client) => {
        if (!live) return;
        const { data } = client.auth.onAuthStateChange((event, next) => {
          if (!live) return;
          // However the session ended (here, in another tab, or by the service), its key goes with it.
          if (!next && !inDesktop) clearPayKey();
          setSession(next);
          if (event === 'PASSWORD_RECOVERY') setRecoveryMode(true);
        });
        unsubscribe = () => data.subscription.unsubscribe();
        return client.auth
          .getSession()
          .then(({ data: restored }) => {
            if (live) setSession(restored.session);
          })
          .catch(() => {});
      })
      .catch((err: unknown) => {
        // A client that cannot be made leaves nobody signed in; the sign-in screen shows its message.
        console.error('hosted client unavailable', err);
      })
      .finally(() => {
        if (live) setSessionReady(true);
      });
    return () => {
      live = false;
      unsubscribe();
    };
  }, []);

  // Leaving (the session ended): the next entry starts at the Dashboard after a new check.
  useEffect(() => {
    if (entered) return;
    sessionEpoch.current += 1;
    setNav(startNav);
    setProfileChecked(false);
    setRecoveryMode(false);
    setDataFailure(null);
  }, [entered]);

  // Return from Stripe: declared before the first-run check so that it starts first.
  useEffect(() => {
    if (!hasSession) return;
    const epoch = sessionEpoch.current;
    void stripeReturn({
      href: window.location.href,
      storage: sessionStorage,
      finish: finishStripeConnect,
      replaceAddress: (path) => window.history.replaceState(window.history.state, '', path),
      openSettings: () => {
        if (sessionEpoch.current !== epoch) return;
        setNav({ name: 'settings' });
        setReopen((n) => n + 1);
      },
    });
  }, [hasSession]);

  // The records file replaced or removed while open: the page in front could only go on failing,
  // so the window says why instead.
  useEffect(() => onRecordsFileLost((text) => setDataFailure(text)), []);

  // First-run check: no page is drawn before it has answered.
  useEffect(() => {
    if (!entered) return;
    let wanted = true;
    // The frame waits for the first page's code (the Dashboard's is in the main script; My
    // Company's loads once the check sends the user there), so that it draws with its page in one
    // pass.
    let first: PageName = startNav.name;
    void firstRunCheck({
      // The desktop's records are in the local database; browser mode's are not.
      openData: inDesktop ? openDatabase : undefined,
      dataFailed: (text) => {
        if (wanted) setDataFailure(text);
      },
      loadProfile: profileForCheck,
      stillWanted: () => wanted,
      navigate: (to) => {
        first = to.name;
        navigate(to);
      },
      markChecked: () =>
        // The Dashboard drawn first is drawn with its data, when its reads were started ahead.
        void Promise.all([preloadPage(first), first === 'dashboard' ? earlyDashboardAnswered() : null])
          .catch(() => {}) // the page itself then reports the failure
          .then(() => {
            if (first !== 'dashboard') dropDashboardLoad();
            startupMark('profile checked');
            if (wanted) setProfileChecked(true);
          }),
    });
    return () => {
      wanted = false;
    };
  }, [entered, navigate]);

  const signOut = async () => {
    setSigningOut(true);
    try {
      const failure = await signOutFlow({
        forgetKey: inDesktop ? undefined : clearPayKey,
        signOut: async () => (await loadHostedClient()).auth.signOut(),
        navigate,
        clearChecked: () => setProfileChecked(false),
      });
      if (failure) {
        console.error('sign out failed', failure);
        window.alert(`Could not sign out: ${failure.message}`);
      }
    } finally {
      setSigningOut(false);
    }
  };

  const view = shellView({
    inDesktop,
    hostedConfigured,
    sessionReady,
    entered,
    recoveryMode,
    profileChecked,
    dataFailed: dataFailure !== null,
  });
  switch (view) {
    case 'config':
      return <ConfigCard />;
    case 'blank':
      return null;
    case 'signin':
      return <SignInScreen />;
    case 'newPassword':
      return <NewPasswordScreen onDone={() => setRecoveryMode(false)} />;
    case 'dataError':
      return (
        <DataErrorView failure={dataFailure ?? ''} file={databaseFile()} onRetry={() => window.location.reload()} />
      );
    case 'frame':
      return (
        <Frame
          nav={nav}
          pageKey={`${pageKey(nav)}#${reopen}`}
          inDesktop={inDesktop}
          email={session?.user?.email ?? null}
          signedIn={hasSession}
          signingOut={signingOut}
          navigate={navigate}
          onSignOut={() => void signOut()}
        />
      );
  }
}
