// The billing-rules card's form: the seven rules as typed, and the rules they give.
import { plainNumber, type RateRules } from '../billing';
import { numberOf, readableNumber } from '../components/input';

export interface RuleField {
  label: string;
  field: keyof RateRules;
  min: number;
  step: number;
}

export const RULE_FIELDS: readonly RuleField[] = [
  { label: 'Day rate covers (hours)', field: 'dayHours', min: 1, step: 0.5 },
  { label: 'Half day up to (hours)', field: 'halfDayMaxHours', min: 0, step: 0.5 },
  { label: 'Overtime starts after (hours)', field: 'otAfterHours', min: 0, step: 0.5 },
  { label: 'Doubletime starts after (hours)', field: 'dtAfterHours', min: 0, step: 0.5 },
  { label: 'Overtime multiplier', field: 'otMultiplier', min: 1, step: 0.25 },
  { label: 'Doubletime multiplier', field: 'dtMultiplier', min: 1, step: 0.25 },
  { label: 'Minimum turnaround (hours)', field: 'turnaroundHours', min: 0, step: 0.5 },
];

/** Each rule's text as typed. */
export type RulesForm = Record<keyof RateRules, string>;

/** The form of stored (or default) rules: each as its plain number. */
export function rulesFormFrom(rules: RateRules): RulesForm {
  return Object.fromEntries(RULE_FIELDS.map(({ field }) => [field, plainNumber(rules[field])])) as RulesForm;
}

/** Every rule is a number or empty, so the form can be saved. */
export function rulesReadable(form: RulesForm): boolean {
  return RULE_FIELDS.every(({ field }) => readableNumber(form[field]));
}

/**
 * The rules the form gives: an empty rule is 0; a rule whose text is not a number keeps the stored
 * one, so that the figures never price from a rule nobody typed.
 */
export function rulesFrom(form: RulesForm, stored: RateRules): RateRules {
  const typed = RULE_FIELDS.map(({ field }) => [
    field,
    readableNumber(form[field]) ? numberOf(form[field]) : stored[field],
  ]);
  return { ...stored, ...Object.fromEntries(typed) } as RateRules;
}

/** The page's subtitle, from the rules as they stand. */
export function rolesSubtitle(rules: RateRules): string {
  return (
    'The positions you work and what you charge. Day rate covers a ' +
    `${rules.dayHours}-hour day; half day covers ${rules.halfDayMaxHours} hours.`
  );
}

export const DAY_HOURS_REFUSED = 'Day rate covers (hours) must be more than 0.';

/**
 * Why the rules cannot be saved, or null. A day rate covering no hours has no hourly rate, so it
 * is refused rather than stored for the billing engine to replace.
 */
export function rulesProblem(rules: RateRules): string | null {
  return typeof rules.dayHours === 'number' && rules.dayHours > 0 ? null : DAY_HOURS_REFUSED;
}
