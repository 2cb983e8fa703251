// The role dialog's form (texts, as typed) and the figures that follow from a day rate and the rules.
import { plainNumber, pricingRules, type RateRules } from '../billing';
import { numberOf, readableNumber } from '../components/input';
import type { Role, RoleInput } from '../data';

export interface RoleForm {
  name: string;
  description: string;
  day_rate: string;
  /** Empty: half the day rate. */
  half_day_rate: string;
}

/** The form of a new role: every field empty. */
export const defaultRoleForm: Readonly<RoleForm> = Object.freeze({
  name: '',
  description: '',
  day_rate: '',
  half_day_rate: '',
});

/** Editing starts from the stored role, its numbers as text. */
export function roleFormFrom(role: Role): RoleForm {
  return {
    name: role.name,
    description: role.description,
    day_rate: plainNumber(role.day_rate),
    half_day_rate: role.half_day_rate === null ? '' : plainNumber(role.half_day_rate),
  };
}

/** A role needs a name that is more than spaces, a day rate above 0, and a half-day rate that is a number or empty. */
export function canSaveRole(form: RoleForm): boolean {
  return form.name.trim() !== '' && numberOf(form.day_rate) > 0 && readableNumber(form.half_day_rate);
}

/** What the store saves: the name as typed (untrimmed); an empty half-day rate is none. */
export function roleInputFrom(form: RoleForm): RoleInput {
  return {
    name: form.name,
    description: form.description,
    day_rate: numberOf(form.day_rate),
    half_day_rate: form.half_day_rate === '' ? null : numberOf(form.half_day_rate),
  };
}

export interface RoleFigures {
  halfDay: number;
  hourly: number;
  overtime: number;
  doubleTime: number;
}

/**
 * What a role bills, unrounded, from the rules as they stand. The rules are read as the billing
 * engine prices with them, so a `dayHours` it cannot price with gives the default's figures here
 * too, never an infinite or missing amount.
 */
export function roleFigures(dayRate: number, halfDayRate: number | null, rules: RateRules): RoleFigures {
  const priced = pricingRules(rules);
  const hourly = dayRate / priced.dayHours;
  return {
    halfDay: halfDayRate ?? dayRate / 2,
    hourly,
    overtime: hourly * priced.otMultiplier,
    doubleTime: hourly * priced.dtMultiplier,
  };
}
