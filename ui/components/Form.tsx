import type { KeyboardEvent, ReactNode } from 'react';

// The inputs a user types one line into; in every other control Enter keeps its own meaning (a line
// break in a text area, opening a list or a file chooser).
const ONE_LINE_TYPES = new Set([
  'text',
  'search',
  'email',
  'url',
  'tel',
  'password',
  'number',
  'date',
  'time',
  'datetime-local',
  'month',
  'week',
]);

export interface FormProps {
  children: ReactNode;
  /**
   * The saving button, when it stands outside the form (one button saves several cards): Enter in a
   * one-line field does what that button does, and nothing while it is disabled.
   */
  outsideButton?: { enabled: boolean; onClick: () => void };
}

/**
 * A group of fields that Enter saves. Without `outsideButton`, Enter in a one-line field presses the
 * form's `type="submit"` button as the browser does, only while that button is enabled, so its own
 * click is the one way to save; every other button inside is `type="button"`. The form itself never
 * submits anything.
 */
export function Form({ children, outsideButton }: FormProps) {
  const enter =
    outsideButton &&
    ((e: KeyboardEvent<HTMLFormElement>) => {
      if (e.key !== 'Enter' || e.defaultPrevented || e.nativeEvent.isComposing) return;
      if (!(e.target instanceof HTMLInputElement) || !ONE_LINE_TYPES.has(e.target.type)) return;
      e.preventDefault();
      if (outsideButton.enabled) outsideButton.onClick();
    });
  return (
    <form noValidate onSubmit={(e) => e.preventDefault()} onKeyDown={enter}>
      {children}
    </form>
  );
}
