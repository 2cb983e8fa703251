// Roles & Rates: the positions the user works with their rates, and the billing rules.
import { useState } from 'react';
import { defaultRateRules } from '../billing';
import { Page, Table, usePageData, type Column } from '../components';
import { formatMoney, listRoles, loadRateRules, saveRateRules, saveRole, setRoleArchived, type Role } from '../data';
import { RoleDialog } from './RoleDialog';
import { defaultRoleForm, roleFigures, roleFormFrom, roleInputFrom, type RoleForm } from './roleForm';
import { RulesCard } from './RulesCard';
import { rolesSubtitle, rulesFormFrom, rulesFrom, rulesProblem, rulesReadable, type RulesForm } from './rulesForm';

interface Editing {
  /** The stored role's id; null while adding one. */
  id: number | null;
  form: RoleForm;
}

export function RolesPage() {
  const [rulesForm, setRulesForm] = useState<RulesForm>(() => rulesFormFrom(defaultRateRules));
  const [saved, setSaved] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);

  // Every load puts the stored rules into the form, over any unsaved edit.
  const showRules = (next: RulesForm) => {
    setRulesForm(next);
    setSaved(false);
    setProblem(null);
  };
  const { data, write, busy } = usePageData({ roles: () => listRoles(), rules: () => loadRateRules() }, (loaded) =>
    showRules(rulesFormFrom(loaded.rules)),
  );
  // The figures follow the form as it stands; a rule typed as no number counts as the stored one.
  const rules = rulesFrom(rulesForm, data?.rules ?? defaultRateRules);

  const close = () => setEditing(null);
  const save = ({ id, form }: Editing) => void write(() => saveRole(roleInputFrom(form), id), { done: close });
  const archive = (id: number) => void write(() => setRoleArchived(id, true), { done: close });
  const saveRules = () => {
    if (!rulesReadable(rulesForm)) return;
    const refused = rulesProblem(rules);
    setProblem(refused);
    if (refused) return;
    const stored = { ...rules };
    void write(() => saveRateRules(stored), { done: () => setSaved(true) });
  };

  const figures = (r: Role) => roleFigures(r.day_rate, r.half_day_rate, rules);
  const columns: Column<Role>[] = [
    { title: 'Role', cell: (r) => <strong>{r.name}</strong> },
    { title: 'Description', className: 'muted', cell: (r) => r.description },
    { title: 'Day rate (10 hr)', className: 'num', cell: (r) => formatMoney(r.day_rate) },
    { title: 'Half day (5 hr)', className: 'num', cell: (r) => formatMoney(figures(r).halfDay) },
    { title: 'Hourly equiv.', className: 'num muted', cell: (r) => formatMoney(figures(r).hourly) },
    {
      title: 'OT / DT per hr',
      className: 'num muted',
      cell: (r) => `${formatMoney(figures(r).overtime)} / ${formatMoney(figures(r).doubleTime)}`,
    },
  ];

  return (
    <Page
      title="Roles & Rates"
      subtitle={rolesSubtitle(rules)}
      action={
        <button
          type="button"
          className="btn primary"
          onClick={() => setEditing({ id: null, form: { ...defaultRoleForm } })}
        >
          + Add role
        </button>
      }
    >
      {data && (
        <>
          <div className="card">
            <Table
              columns={columns}
              rows={data.roles}
              rowKey={(r) => r.id}
              onRowClick={(r) => setEditing({ id: r.id, form: roleFormFrom(r) })}
              empty="No roles yet. Add positions like A1, A2, L1, V1, TD, Stagehand — each with its own rate."
            />
          </div>
          <RulesCard
            form={rulesForm}
            saved={saved}
            problem={problem}
            busy={busy}
            onChange={(field, text) => showRules({ ...rulesForm, [field]: text })}
            onSave={saveRules}
            onReset={() => showRules(rulesFormFrom(defaultRateRules))}
          />
        </>
      )}
      {editing && (
        <RoleDialog
          editing={editing.id !== null}
          form={editing.form}
          rules={rules}
          busy={busy}
          onChange={(patch) => setEditing((e) => e && { ...e, form: { ...e.form, ...patch } })}
          onSave={() => save(editing)}
          onCancel={close}
          onArchive={() => editing.id !== null && archive(editing.id)}
        />
      )}
    </Page>
  );
}
