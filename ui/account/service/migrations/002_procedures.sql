-- The procedures through which a signed-in user changes anything. Each runs
-- as the tables' owner with a fixed search_path and checks the caller
-- (auth.uid()) itself: admins' acts, members' acts, and anyone removing
-- themself. Failure texts are the sentences the page shows.

-- Fails unless the caller is a member (or, with need_admin, an admin) of the company.
create function public.require_member(company uuid, need_admin boolean) returns void
  language plpgsql stable security definer set search_path = public, pg_temp
as $$
declare
  found_role text;
begin
  if auth.uid() is null then
    raise exception 'Sign in first.';
  end if;
  select m.role into found_role from public.members m where m.company_id = company and m.user_id = auth.uid();
  if found_role is null then
    raise exception 'You aren''t a member of that company.';
  end if;
  if need_admin and found_role <> 'admin' then
    raise exception 'Only an admin of the company can do that.';
  end if;
end
$$;

create function public.my_email() returns text
  language sql stable security definer set search_path = public, pg_temp
as $$
  select coalesce((select u.email from auth.users u where u.id = auth.uid()), '')
$$;

create function public.create_company(company_name text, my_name text) returns uuid
  language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  made uuid;
begin
  if auth.uid() is null then
    raise exception 'Sign in first.';
  end if;
  insert into public.companies (name) values (coalesce(company_name, '')) returning id into made;
  insert into public.company_counters (company_id) values (made);
  insert into public.members (company_id, user_id, role, name, email)
    values (made, auth.uid(), 'admin', coalesce(my_name, ''), public.my_email());
  return made;
end
$$;

-- A code of 8 characters that works once, for 7 days.
create function public.create_invite(company uuid) returns text
  language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  alphabet constant text := 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  random_bytes bytea;
  made_code text;
  made_id uuid;
  maker public.members%rowtype;
begin
  perform public.require_member(company, true);
  select * into maker from public.members m where m.company_id = company and m.user_id = auth.uid();
  loop
    -- gen_random_uuid draws from the strong random source; 256 is a multiple of 32.
    random_bytes := decode(replace(gen_random_uuid()::text, '-', ''), 'hex');
    made_code := '';
    for i in 0..7 loop
      made_code := made_code || substr(alphabet, get_byte(random_bytes, i) % 32 + 1, 1);
    end loop;
    insert into public.invites (company_id, code, name, email, created_by, expires_at)
      values (company, made_code, maker.name, maker.email, auth.uid(), now() + interval '7 days')
      on conflict (code) do nothing
      returning id into made_id;
    exit when made_id is not null;
  end loop;
  return made_code;
end
$$;

-- The code as typed: spaces and letter case do not matter.
create function public.accept_invite(invite_code text, my_name text) returns uuid
  language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  invite public.invites%rowtype;
begin
  if auth.uid() is null then
    raise exception 'Sign in first.';
  end if;
  -- The row lock makes two computers accepting one code at once take turns:
  -- the second sees it used.
  select * into invite from public.invites i
    where i.code = upper(regexp_replace(coalesce(invite_code, ''), '\s', '', 'g'))
    for update;
  if invite.id is null or invite.used_at is not null or invite.expires_at <= now() then
    raise exception 'That invite code doesn''t work: it was used or it expired. Ask an admin for a new one.';
  end if;
  if not exists (select 1 from public.members m where m.company_id = invite.company_id and m.user_id = auth.uid()) then
    insert into public.members (company_id, user_id, role, name, email)
      values (invite.company_id, auth.uid(), 'member', coalesce(my_name, ''), public.my_email());
    update public.invites set used_at = now(), used_by = auth.uid() where id = invite.id;
  end if;
  return invite.company_id;
end
$$;

create function public.set_member_role(company uuid, member uuid, new_role text) returns void
  language plpgsql security definer set search_path = public, pg_temp
as $$
begin
  perform public.require_member(company, true);
  if new_role is null or new_role not in ('admin', 'member') then
    raise exception 'A role is admin or member.';
  end if;
  update public.members m set role = new_role where m.company_id = company and m.user_id = member;
end
$$;

-- Admins remove anyone, every member themself; the last one out deletes the
-- company with its members, invitations, records and counters.
create function public.remove_member(company uuid, member uuid) returns void
  language plpgsql security definer set search_path = public, pg_temp
as $$
begin
  -- Two last members leaving at once take turns on the company row.
  perform 1 from public.companies c where c.id = company for update;
  perform public.require_member(company, member is distinct from auth.uid());
  delete from public.members m where m.company_id = company and m.user_id = member;
  if not exists (select 1 from public.members m where m.company_id = company) then
    delete from public.companies c where c.id = company;
  end if;
end
$$;

create function public.rename_company(company uuid, new_name text) returns void
  language plpgsql security definer set search_path = public, pg_temp
as $$
begin
  perform public.require_member(company, true);
  update public.companies c set name = coalesce(new_name, '') where c.id = company;
end
$$;

-- An RFC 3339 time with its offset; a cast alone would also take words such as 'yesterday'.
create function public.is_time(value text) returns boolean
  language plpgsql immutable set search_path = public, pg_temp
as $$
begin
  if value !~ '^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$' then
    return false;
  end if;
  perform value::timestamptz;
  return true;
exception when others then
  return false;
end
$$;

-- One answer per item, in order: "invalid", "forbidden" (not a member) or
-- "stored" with the record's new seq. The counter row stays locked until the
-- transaction commits, so seq values commit in the order they are given and
-- a reader of seq > position never skips a row that commits later.
create function public.push_records(company uuid, items jsonb) returns jsonb
  language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  caller_is_member boolean;
  item jsonb;
  answers jsonb := '[]'::jsonb;
  next_number bigint;
  item_deleted boolean;
  ok boolean;
begin
  if auth.uid() is null then
    raise exception 'Sign in first.';
  end if;
  caller_is_member := public.is_member(company);
  if caller_is_member then
    select c.next_seq into next_number from public.company_counters c where c.company_id = company for update;
  end if;
  for item in select value from jsonb_array_elements(case when jsonb_typeof(items) = 'array' then items else '[]'::jsonb end)
  loop
    item_deleted := jsonb_typeof(item) = 'object' and coalesce(item -> 'deleted' = 'true'::jsonb, false);
    ok := jsonb_typeof(item) = 'object'
      and jsonb_typeof(item -> 'kind') = 'string'
      and item ->> 'kind' in ('stock_item', 'cut', 'preset', 'machine', 'costs')
      and jsonb_typeof(item -> 'id') = 'string'
      and item ->> 'id' ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
      and jsonb_typeof(item -> 'updated') = 'string'
      and public.is_time(item ->> 'updated')
      and (item_deleted or jsonb_typeof(item -> 'data') = 'object');
    if not coalesce(ok, false) then
      answers := answers || jsonb_build_object('kind', item -> 'kind', 'id', item -> 'id', 'status', 'invalid', 'seq', null);
    elsif not caller_is_member then
      answers := answers || jsonb_build_object('kind', item -> 'kind', 'id', item -> 'id', 'status', 'forbidden', 'seq', null);
    else
      insert into public.records as r (company_id, kind, id, data, updated, deleted, seq)
        values (company, item ->> 'kind', (item ->> 'id')::uuid,
                case when item_deleted then null else item -> 'data' end,
                item ->> 'updated', item_deleted, next_number)
        on conflict (company_id, kind, id) do update
          set data = excluded.data, updated = excluded.updated, deleted = excluded.deleted, seq = excluded.seq;
      answers := answers || jsonb_build_object('kind', item -> 'kind', 'id', item -> 'id', 'status', 'stored', 'seq', next_number);
      next_number := next_number + 1;
    end if;
  end loop;
  if caller_is_member then
    update public.company_counters c set next_seq = next_number where c.company_id = company;
  end if;
  return jsonb_build_object('results', answers);
end
$$;

-- A block of how_many label numbers above `above` that no computer of the
-- company was given before: first = greatest(next, above + 1) under the
-- counter row's lock.
create function public.take_labels(company uuid, label_kind text, how_many integer, above bigint) returns bigint
  language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  first_free bigint;
begin
  perform public.require_member(company, false);
  if label_kind is null or label_kind not in ('S', 'R') or how_many is null or how_many < 1 or how_many > 1000 then
    raise exception 'Labels are taken in blocks of 1 to 1000 sheets (S) or remnants (R).';
  end if;
  insert into public.label_counters (company_id, kind) values (company, label_kind) on conflict do nothing;
  select l.next into first_free from public.label_counters l
    where l.company_id = company and l.kind = label_kind for update;
  first_free := greatest(first_free, coalesce(above, 0) + 1);
  update public.label_counters l set next = first_free + how_many where l.company_id = company and l.kind = label_kind;
  return first_free;
end
$$;

-- The caller's role in the company, or null: the native side's admin check
-- asks this with the user's own token.
create function public.my_role(company uuid) returns text
  language sql stable security definer set search_path = public, pg_temp
as $$
  select m.role from public.members m where m.company_id = company and m.user_id = auth.uid()
$$;

revoke execute on all functions in schema public from public, anon;
revoke execute on function public.require_member(uuid, boolean), public.my_email() from authenticated;
grant execute on function
  public.create_company(text, text), public.create_invite(uuid), public.accept_invite(text, text),
  public.set_member_role(uuid, uuid, text), public.remove_member(uuid, uuid), public.rename_company(uuid, text),
  public.push_records(uuid, jsonb), public.take_labels(uuid, text, integer, bigint), public.my_role(uuid),
  public.is_member(uuid), public.is_admin(uuid)
  to authenticated;
