// What the window shows, in place of any page, when the database cannot be used: what failed, which
// file, what became of the records and what the user can do. An empty Dashboard there would read as
// "my records are gone".
import { useId } from 'react';
import { Logo } from './Logo';

export interface DataErrorViewProps {
  /** The SQL layer's text. */
  failure: string;
  /** The database file's full path, when known. */
  file: string | null;
  onRetry: () => void;
}

// The layer's text for a file whose migration history has versions this build does not know.
const NEWER_VERSION = /was previously applied but is missing in the resolved migrations/;
// The layer's text once the file at the path is no longer the one it opened.
const FILE_LOST = /was replaced or removed while it was open/;
// A migration that failed: the ones before it stay applied, its own changes were undone.
const MIGRATION_STOPPED = /^while executing migration (\d+): /;

interface Cause {
  title: string;
  /** What became of the records. */
  summary: string;
  advice: string[];
  /** A reload of the page can help. */
  retry: boolean;
}

const GENERAL_ADVICE = [
  'Close any other copy of Larkspan that is running.',
  'Free some space on the disk.',
  'Check that your account may read and write the file and its folder.',
  'Restore the file from a backup, with Larkspan closed.',
];

function appliedUpdates(stopped: number): string {
  if (stopped <= 1) return 'No update was applied before it';
  if (stopped === 2) return 'Update 1 was applied and stays so';
  if (stopped === 3) return 'Updates 1 and 2 were applied and stay so';
  return `Updates 1 to ${stopped - 1} were applied and stay so`;
}

function causeOf(failure: string): Cause {
  if (FILE_LOST.test(failure)) {
    return {
      title: 'Your records file changed while Larkspan was open',
      summary:
        'The records file was replaced or removed while Larkspan was open, so Larkspan stopped reading and writing it: nothing more was saved, and the file that is there now was left as it is.',
      advice: [
        'Close Larkspan and start it again: it then opens the file that is there now (a new, empty one if the file was removed).',
        'To go on with another file, such as a backup, put it in place while Larkspan is closed.',
      ],
      retry: false,
    };
  }
  const stopped = MIGRATION_STOPPED.exec(failure);
  if (stopped) {
    const version = Number(stopped[1]);
    return {
      title: 'Larkspan cannot open your records',
      summary: `Larkspan could not finish bringing the file up to date for this version: update ${version} failed and was undone. ${appliedUpdates(version)}. Your records themselves are intact.`,
      advice: GENERAL_ADVICE,
      retry: true,
    };
  }
  return {
    title: 'Larkspan cannot open your records',
    summary: 'The database could not be used, so no page is shown. Nothing was changed: your records are as they were.',
    advice: [
      ...(NEWER_VERSION.test(failure)
        ? ['The file was last used by a newer Larkspan: open it with that version.']
        : []),
      ...GENERAL_ADVICE,
    ],
    retry: true,
  };
}

const BOX = {
  background: 'var(--bg-elevated)',
  border: '1px solid var(--border)',
  borderRadius: 8,
  padding: '9px 12px',
  margin: 0,
  fontFamily: 'ui-monospace, "DejaVu Sans Mono", monospace',
  fontSize: 12.5,
  lineHeight: 1.5,
  overflowWrap: 'anywhere',
  whiteSpace: 'pre-wrap',
} as const;

export function DataErrorView({ failure, file, onRetry }: DataErrorViewProps) {
  const titleId = useId();
  const cause = causeOf(failure);
  return (
    <div
      style={{
        minHeight: '100vh',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        padding: '24px 16px',
      }}
    >
      <section className="card" role="alert" aria-labelledby={titleId} style={{ width: 600, maxWidth: '100%' }}>
        <Logo style={{ padding: '0 0 10px', fontSize: 20 }} />
        <h2 id={titleId}>{cause.title}</h2>
        <p className="muted" style={{ marginTop: -4, lineHeight: 1.5 }} data-testid="data-error-summary">
          {cause.summary}
        </p>
        <h3>What failed</h3>
        <p style={{ ...BOX, color: 'var(--red)' }} data-testid="data-error-text">
          {failure}
        </p>
        <h3>The file</h3>
        <p style={BOX} data-testid="data-error-file">
          {file ?? "larkspan.db in Larkspan's configuration folder"}
        </p>
        <h3>What you can do</h3>
        <ul className="muted" style={{ margin: 0, paddingLeft: 20, lineHeight: 1.7 }}>
          {cause.advice.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
        {cause.retry && (
          <div className="btn-row">
            <button type="button" className="btn primary" onClick={onRetry}>
              Try again
            </button>
          </div>
        )}
      </section>
    </div>
  );
}
