-- What the hosted platform provides before supabase/schema.sql is applied, reduced to what that
-- schema uses: the three request roles, the accounts table, auth.uid(), which reads the
-- signed-in user's id from the request's claims (set per transaction by the stand-in), and the
-- platform's default privileges, which give the request roles everything on whatever the
-- database owner creates in public later (so the schema must take back what it does not mean to give).
create role anon nologin noinherit;
create role authenticated nologin noinherit;
create role service_role nologin noinherit bypassrls;

create schema auth;
grant usage on schema auth to anon, authenticated, service_role;

create table auth.users (
    id uuid primary key,
    email text
);

create function auth.uid() returns uuid
    language sql stable
    as $$ select nullif(nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub', '')::uuid $$;

grant usage on schema public to anon, authenticated, service_role;

alter default privileges in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public grant all on sequences to anon, authenticated, service_role;
alter default privileges in schema public grant all on functions to anon, authenticated, service_role;
