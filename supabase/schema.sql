-- Larkspan's tables in the hosted service (Supabase, PostgreSQL 15 or newer), for the interface
-- running in a browser. Apply it once to a fresh project, as the database owner:
--   psql "$DATABASE_URL" -v ON_ERROR_STOP=1 -f supabase/schema.sql
-- (or paste it into the project's SQL editor). It runs as one transaction: on an error nothing
-- is left behind.
--
-- What the interface relies on, and how this file provides it:
--   * every read, update and delete reaches only the signed-in user's rows: row-level security on
--     every table, one policy per table comparing user_id with auth.uid(); nothing is granted to
--     the anonymous role, and neither request role may use the id sequences;
--   * an inserted row that carries no user_id belongs to the signed-in user: user_id defaults to
--     auth.uid(), and the policy refuses a row carrying anyone else's id;
--   * deleting a show removes its days and expenses, deleting an invoice its lines (cascades);
--   * one settings row per (user, key) and one profile row per user (the upserts' conflict targets).
-- Records refer to each other only within one user: every reference includes user_id, so a row
-- can never point at, hold on to, or test for another user's record.
-- Ids are always made by the database, so nobody can take an id the sequence will hand out later.
-- created_at is a timestamp (the interface only orders by it).
-- stripe_connect is read by its owner and written only by the server-side functions (service role).

begin;

create table public.company_profile (
    id integer not null default 1 check (id = 1),
    business_name text not null default '',
    contact_name text not null default '',
    email text not null default '',
    phone text not null default '',
    address1 text not null default '',
    address2 text not null default '',
    city text not null default '',
    state text not null default '',
    zip text not null default '',
    logo_data text not null default '',
    payment_terms_days integer not null default 30,
    invoice_prefix text not null default 'INV-',
    next_invoice_number integer not null default 1,
    home_state text not null default '',
    filing_status text not null default 'single',
    tax_year integer not null default 2026,
    pay_check_to text not null default '',
    pay_check_address text not null default '',
    -- The five bank and note fields below arrive encrypted by the browser ("enc:v1:...").
    pay_ach_bank text not null default '',
    pay_ach_name text not null default '',
    pay_ach_routing text not null default '',
    pay_ach_account text not null default '',
    pay_other_notes text not null default '',
    brand_color text not null default '#f5a623',
    header_style text not null default 'band',
    header_color text not null default 'auto',
    invoice_footer text not null default '',
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    constraint company_profile_one_per_user primary key (user_id)
);

create table public.clients (
    id bigint generated always as identity primary key,
    company text not null,
    contact_name text not null default '',
    email text not null default '',
    phone text not null default '',
    address1 text not null default '',
    address2 text not null default '',
    city text not null default '',
    state text not null default '',
    zip text not null default '',
    notes text not null default '',
    archived integer not null default 0,
    created_at timestamptz not null default now(),
    logo_data text not null default '',
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    unique (user_id, id)
);

create table public.roles (
    id bigint generated always as identity primary key,
    name text not null,
    description text not null default '',
    day_rate double precision not null,
    half_day_rate double precision,
    archived integer not null default 0,
    created_at timestamptz not null default now(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    unique (user_id, id)
);

create table public.shows (
    id bigint generated always as identity primary key,
    client_id bigint not null,
    name text not null,
    venue text not null default '',
    city text not null default '',
    state text not null default '',
    notes text not null default '',
    status text not null default 'open',
    created_at timestamptz not null default now(),
    per_diem_rate double precision not null default 0,
    po_number text not null default '',
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    unique (user_id, id),
    constraint shows_client_fkey foreign key (user_id, client_id) references public.clients (user_id, id)
);

create table public.shifts (
    id bigint generated always as identity primary key,
    show_id bigint not null,
    role_id bigint not null,
    -- full ISO date-times so overnight days (out after midnight) work
    in_time text not null,
    out_time text not null,
    notes text not null default '',
    created_at timestamptz not null default now(),
    day_type text not null default 'work',
    lunch_hours double precision not null default 0,
    dinner_hours double precision not null default 0,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    constraint shifts_show_fkey foreign key (user_id, show_id) references public.shows (user_id, id) on delete cascade,
    constraint shifts_role_fkey foreign key (user_id, role_id) references public.roles (user_id, id)
);

create table public.expenses (
    id bigint generated always as identity primary key,
    show_id bigint not null,
    category text not null default 'misc',
    note text not null default '',
    amount double precision not null default 0,
    expense_date text not null default '',
    receipt_data text not null default '',
    created_at timestamptz not null default now(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    constraint expenses_show_fkey foreign key (user_id, show_id) references public.shows (user_id, id) on delete cascade
);

create table public.invoices (
    id bigint generated always as identity primary key,
    invoice_number text not null,
    client_id bigint not null,
    show_id bigint,
    issue_date text not null,
    due_date text not null,
    status text not null default 'draft',
    subtotal double precision not null default 0,
    total double precision not null default 0,
    notes text not null default '',
    paid_date text,
    created_at timestamptz not null default now(),
    po_number text not null default '',
    pay_link text not null default '',
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    unique (user_id, id),
    constraint invoices_client_fkey foreign key (user_id, client_id) references public.clients (user_id, id),
    -- A show that an invoice refers to cannot be deleted (no cascade here).
    constraint invoices_show_fkey foreign key (user_id, show_id) references public.shows (user_id, id)
);

create table public.invoice_line_items (
    id bigint generated always as identity primary key,
    invoice_id bigint not null,
    description text not null,
    quantity double precision not null default 1,
    unit text not null default '',
    rate double precision not null default 0,
    amount double precision not null default 0,
    sort_order integer not null default 0,
    section text not null default 'labor',
    detail text not null default '',
    role_name text not null default '',
    time_range text not null default '',
    hours double precision,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    constraint invoice_line_items_invoice_fkey foreign key (user_id, invoice_id)
        references public.invoices (user_id, id) on delete cascade
);

create table public.tax_savings_entries (
    id bigint generated always as identity primary key,
    entry_date text not null,
    amount double precision not null,
    note text not null default '',
    created_at timestamptz not null default now(),
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade
);

create table public.settings (
    key text not null,
    value text not null,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    constraint settings_one_per_user_key primary key (user_id, key)
);

-- The connected Stripe account of a user, written by the server-side functions.
create table public.stripe_connect (
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade primary key,
    account_id text not null,
    created_at timestamptz not null default now()
);

create index shows_client_idx on public.shows (user_id, client_id);
create index shifts_show_idx on public.shifts (user_id, show_id);
create index shifts_role_idx on public.shifts (user_id, role_id);
create index expenses_show_idx on public.expenses (user_id, show_id);
create index invoices_client_idx on public.invoices (user_id, client_id);
create index invoices_show_idx on public.invoices (user_id, show_id);
create index invoice_line_items_invoice_idx on public.invoice_line_items (user_id, invoice_id);
create index tax_savings_entries_user_idx on public.tax_savings_entries (user_id);

-- Row-level security: the signed-in user reads, inserts, changes and deletes only their own rows.
-- The id sequences are the database's alone: a request role that could read or set one could move
-- it back, and every user's next insert would then fail on a duplicate key. An identity column
-- still takes its next id on an insert by any role allowed to insert.
do $$
declare
    t text;
    seq text;
begin
    foreach t in array array['company_profile', 'clients', 'roles', 'shows', 'shifts', 'expenses',
                             'invoices', 'invoice_line_items', 'tax_savings_entries', 'settings'] loop
        execute format('alter table public.%I enable row level security', t);
        execute format('revoke all on table public.%I from public, anon, authenticated', t);
        execute format('grant select, insert, update, delete on table public.%I to authenticated', t);
        execute format('grant all on table public.%I to service_role', t);
        if exists (select from pg_attribute
                   where attrelid = format('public.%I', t)::regclass and attname = 'id' and attidentity <> '') then
            seq := pg_get_serial_sequence(format('public.%I', t), 'id');
            execute format('revoke all on sequence %s from public, anon, authenticated', seq);
        end if;
        execute format(
            'create policy own_rows on public.%I for all to authenticated '
            'using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()))', t);
    end loop;
end
$$;

alter table public.stripe_connect enable row level security;
revoke all on table public.stripe_connect from public, anon, authenticated;
grant select on table public.stripe_connect to authenticated;
grant all on table public.stripe_connect to service_role;
create policy own_row on public.stripe_connect for select to authenticated
    using (user_id = (select auth.uid()));

commit;

-- Let the service's REST layer see the new tables at once.
notify pgrst, 'reload schema';
