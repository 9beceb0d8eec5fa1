-- The company tables and who may read them. Nothing is written directly by a
-- signed-in user: every change goes through the procedures of 002, which
-- check the caller themselves.

create table public.companies (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  created_at timestamptz not null default now()
);

create table public.members (
  company_id uuid not null references public.companies (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  role text not null check (role in ('admin', 'member')),
  name text not null default '',
  email text not null default '',
  joined_at timestamptz not null default clock_timestamp(),
  primary key (company_id, user_id)
);
create index members_user on public.members (user_id);

-- name and email: the admin who made the code.
create table public.invites (
  id uuid primary key default gen_random_uuid(),
  company_id uuid not null references public.companies (id) on delete cascade,
  code text not null unique,
  name text not null default '',
  email text not null default '',
  created_by uuid,
  expires_at timestamptz not null,
  used_at timestamptz,
  used_by uuid,
  created_at timestamptz not null default clock_timestamp()
);
create index invites_company on public.invites (company_id);

-- One row per shared record; `updated` is kept as the text the computer sent.
create table public.records (
  company_id uuid not null references public.companies (id) on delete cascade,
  kind text not null check (kind in ('stock_item', 'cut', 'preset', 'machine', 'costs')),
  id uuid not null,
  data jsonb,
  updated text not null,
  deleted boolean not null default false,
  seq bigint not null,
  primary key (company_id, kind, id)
);
create unique index records_company_seq on public.records (company_id, seq);

-- The next seq of each company; push_records numbers under this row's lock.
create table public.company_counters (
  company_id uuid primary key references public.companies (id) on delete cascade,
  next_seq bigint not null default 1
);

-- The next free label number of each company and kind ("S" sheets, "R" remnants).
create table public.label_counters (
  company_id uuid not null references public.companies (id) on delete cascade,
  kind text not null check (kind in ('S', 'R')),
  next bigint not null default 1,
  primary key (company_id, kind)
);

-- Membership checks for the row rules: security definer, so that reading
-- members inside a rule of members does not recurse through the rule.
create function public.is_member(company uuid) returns boolean
  language sql stable security definer set search_path = public, pg_temp
as $$
  select exists (select 1 from public.members m where m.company_id = company and m.user_id = auth.uid())
$$;

create function public.is_admin(company uuid) returns boolean
  language sql stable security definer set search_path = public, pg_temp
as $$
  select exists (select 1 from public.members m
                 where m.company_id = company and m.user_id = auth.uid() and m.role = 'admin')
$$;

alter table public.companies enable row level security;
alter table public.members enable row level security;
alter table public.invites enable row level security;
alter table public.records enable row level security;
alter table public.company_counters enable row level security;
alter table public.label_counters enable row level security;

create policy companies_read on public.companies for select to authenticated
  using (public.is_member(id));
create policy members_read on public.members for select to authenticated
  using (user_id = auth.uid() or public.is_member(company_id));
create policy invites_read on public.invites for select to authenticated
  using (public.is_admin(company_id));
create policy invites_withdraw on public.invites for delete to authenticated
  using (public.is_admin(company_id));
create policy records_read on public.records for select to authenticated
  using (public.is_member(company_id));

revoke all on public.companies, public.members, public.invites, public.records,
  public.company_counters, public.label_counters from public, anon, authenticated;
grant select on public.companies, public.members, public.invites, public.records to authenticated;
grant delete on public.invites to authenticated;

revoke execute on function public.is_member(uuid), public.is_admin(uuid) from public, anon;
grant execute on function public.is_member(uuid), public.is_admin(uuid) to authenticated;
