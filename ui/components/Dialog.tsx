import { useEffect, useId, useRef, type ReactNode } from 'react';
import { Form } from './Form';

export interface DialogProps {
  title: string;
  /** Closing without saving: a click on the dimmed backdrop, Escape, and the dialog's own Cancel. */
  onClose: () => void;
  /**
   * Off while what the dialog started must be seen through (an e-mail on its way): the backdrop and
   * Escape then leave it open. On unless given.
   */
  closable?: boolean;
  children: ReactNode;
}

/**
 * A record dialog over a dimmed backdrop. Its first field has the focus when it opens, and the
 * focus goes back where it was when it closes. Its fields are one form: Enter in a one-line field
 * presses the saving button of its `DialogButtons` while that is enabled.
 */
export function Dialog({ title, onClose, closable = true, children }: DialogProps) {
  const titleId = useId();
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  const canClose = useRef(closable);
  // A press that starts inside the box and ends on the backdrop (selecting text) is no click on it.
  const pressedOnBackdrop = useRef(false);

  useEffect(() => {
    close.current = onClose;
    canClose.current = closable;
  });

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    box.current?.querySelector<HTMLElement>('input, select, textarea')?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      if (canClose.current) close.current();
    };
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('keydown', onKey);
      before?.focus();
    };
  }, []);

  return (
    <div
      className="modal-overlay"
      onMouseDown={(e) => (pressedOnBackdrop.current = e.target === e.currentTarget)}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedOnBackdrop.current && closable) onClose();
      }}
    >
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby={titleId} ref={box}>
        <h2 id={titleId}>{title}</h2>
        <Form>{children}</Form>
      </div>
    </div>
  );
}

export interface DialogButtonsProps {
  /** Off while the form cannot be saved, and while a write is under way. */
  canSave: boolean;
  onSave: () => void;
  onCancel: () => void;
  /** A danger button at the right end ("Archive"...), when the dialog has one. */
  danger?: { label: string; onClick: () => void };
  /** A write is under way: saving and the danger button wait. */
  busy?: boolean;
  /** Cancel waits too (with the dialog's `closable` off): what is under way cannot be called back. */
  cancelDisabled?: boolean;
  /** The saving button's text ("Save day", "Create show"...); "Save" unless given. */
  saveLabel?: string;
  /**
   * Enter in a one-line field presses the saving button; off where that cannot be taken back (a
   * mail sent), as in mail programs.
   */
  enterSaves?: boolean;
}

/** A record dialog's buttons: "Save", "Cancel" and, when given, a danger button at the right end. */
export function DialogButtons({
  canSave,
  onSave,
  onCancel,
  danger,
  busy = false,
  cancelDisabled = false,
  saveLabel = 'Save',
  enterSaves = true,
}: DialogButtonsProps) {
  return (
    <div className="btn-row">
      <button
        type={enterSaves ? 'submit' : 'button'}
        className="btn primary"
        disabled={busy || !canSave}
        onClick={onSave}
      >
        {saveLabel}
      </button>
      <button type="button" className="btn" disabled={cancelDisabled} onClick={onCancel}>
        Cancel
      </button>
      {danger && (
        <button
          type="button"
          className="btn danger"
          style={{ marginLeft: 'auto' }}
          disabled={busy}
          onClick={danger.onClick}
        >
          {danger.label}
        </button>
      )}
    </div>
  );
}
