// What the window shows, in place of any page, when the database cannot be used: what failed, which
// file, that nothing was changed and what the user can do. An empty Dashboard there would read as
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
        <h2 id={titleId}>Larkspan cannot open your records</h2>
        <p className="muted" style={{ marginTop: -4, lineHeight: 1.5 }}>
          The database could not be used, so no page is shown. Nothing was changed: your records are as they were.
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
          {NEWER_VERSION.test(failure) && (
            <li>The file was last used by a newer Larkspan: open it with that version.</li>
          )}
          <li>Close any other copy of Larkspan that is running.</li>
          <li>Free some space on the disk.</li>
          <li>Check that your account may read and write the file and its folder.</li>
          <li>Restore the file from a backup, with Larkspan closed.</li>
        </ul>
        <div className="btn-row">
          <button type="button" className="btn primary" onClick={onRetry}>
            Try again
          </button>
        </div>
      </section>
    </div>
  );
}
